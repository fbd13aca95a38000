#pragma once

// How strongly a document is reduced: a level of the size-reduction dialog
// and the target image resolution and JPEG quality it stands for.

enum TShrinkLevel { slEmail, slBalanced, slQuality };

struct TShrinkOptions {
  TShrinkLevel Level = slBalanced;
  int Dpi = 150;
  int Quality = 75;
};
