/*
 * Wraps QFileDialog for opening and saving. DialogFilter turns a catalogue filter of alternating
 * title and pattern fields into Qt's ";;"-separated form. Both ask functions build a dialog with
 * that filter and widen its detail columns with FitFileDialogColumns. They then run it modally and
 * return the chosen path or paths, or an empty result on cancel.
 */
#include "uFileDialogs.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace {

// Room for a long name, its size, type and the date beside each other.
constexpr int kDialogWidth = 900, kDialogHeight = 540;

}  // namespace

void FitFileDialogColumns(QFileDialog &dialog) {
  // The dialog only grows; a size already larger than the minimum is kept.
  dialog.resize(std::max(dialog.width(), kDialogWidth), std::max(dialog.height(), kDialogHeight));
  // Every tree view child is adjusted, since the dialog's detail view is found by type, not by
  // name.
  for (QTreeView *view : dialog.findChildren<QTreeView *>()) {
    QHeaderView *header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
}

QString DialogFilter(const QString &catalogueFilter) {
  const QStringList parts = catalogueFilter.split(u'|');
  QStringList filters;
  // Fields are read in pairs, and a trailing title without a pattern is dropped. Example: "PDF
  // (*.pdf)|*.pdf;*.PDF" gives "PDF (*.pdf *.PDF)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString title = parts[i];
    const int paren = title.indexOf(u'(');
    // A parenthesised part after the title is cut and replaced by the pattern list; a title that
    // starts with "(" (position 0) is kept whole.
    if (paren > 0) title = title.left(paren).trimmed();
    filters << title + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + u')';
  }
  return filters.join(QStringLiteral(";;"));
}

QStringList AskOpenFiles(QWidget *owner, const QString &title, const QString &catalogueFilter,
                         const QString &folder) {
  QFileDialog dialog(owner, title, folder, DialogFilter(catalogueFilter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::ReadOnly, false);
  FitFileDialogColumns(dialog);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString AskSaveFile(QWidget *owner, const QString &title, const QString &catalogueFilter, const QString &proposed,
                    const QString &defaultSuffix) {
  QFileDialog dialog(owner, title, QString(), DialogFilter(catalogueFilter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The dialog adds the suffix before it asks about overwriting, so the
  // question is about the file that will really be written.
  dialog.setDefaultSuffix(defaultSuffix);
  dialog.selectFile(proposed);
  FitFileDialogColumns(dialog);
  if (dialog.exec() != QDialog::Accepted) return QString();
  // value(0) yields an empty string if an accepted dialog reports no file.
  return dialog.selectedFiles().value(0);
}
