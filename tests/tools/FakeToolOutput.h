#pragma once

// What the stand-in tool writes as its output file: a PDF without pages and
// without a cross-reference table, which qpdf reads by recovery.
inline constexpr char kFakeToolOutput[] =
    "%PDF-1.7 stand-in\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";
