#pragma once

// The actions of the bar over selected page text. The parts that run them
// name them here without knowing the bar; the window connects the two.

enum TSelectionAction { saHighlight, saUnderline, saStrikeOut, saCopy, saRedactBlack, saRedactWhite, saRedactRewrite };
