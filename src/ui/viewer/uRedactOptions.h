#pragma once

// The redaction mode's bar as the option bar of the edit modes holds it:
// shown or hidden with the mode, and the width its controls take before the
// hint.

class TRedactOptions {
public:
  virtual ~TRedactOptions() = default;
  virtual void ShowRedactOptions(bool shown) = 0;
  // 0: none shown.
  virtual int RedactOptionsWidth() const = 0;
};
