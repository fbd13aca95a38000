// Times the structural analysis of a signed file (revisions, byte ranges and
// the classification of every later change) on a document of 1,000 pages
// with 10 revisions: one signature, then validation data, form filling,
// annotations and further signatures. The goal is below 1 s.
//   bench_signing_revisions [rounds] [pages] [revisions]   (default 5 1000 10)

#include "SignedPdfFixtures.h"
#include "uPdfRevisions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  const int revisions = argc > 3 ? std::max(2, std::atoi(argv[3])) : 10;
  const QByteArray pdf = korvane::test::ManyRevisionsPdf(pages, revisions);

  std::vector<double> seconds;
  TSignedPdfAnalysis analysis;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    analysis = AnalyseSignedPdf(pdf);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  int signatures = 0, changes = 0;
  for (const TSigField &f : analysis.Fields)
    if (f.Signed) {
      ++signatures;
      changes += int(f.LaterChanges.size());
    }
  std::printf("file: %d pages, %lld bytes, %lld revisions, %d signatures, %d later changes seen\n", pages,
              static_cast<long long>(pdf.size()), static_cast<long long>(analysis.RevisionEnds.size()), signatures,
              changes);
  std::printf("analysis: median %.3f s, best %.3f s, worst %.3f s over %d rounds (goal < 1 s)\n",
              seconds[seconds.size() / 2], seconds.front(), seconds.back(), rounds);
  if (analysis.RevisionEnds.size() != revisions || signatures == 0) {
    std::fprintf(stderr, "the analysis did not see the file's revisions\n");
    return 2;
  }
  return seconds[seconds.size() / 2] < 1.0 ? 0 : 1;
}
