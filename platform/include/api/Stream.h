// Stream: the byte-input interface of the Arduino core, on top of Print.
#pragma once

#include "api/Print.h"

namespace arduino {

class Stream : public Print {
 public:
  ~Stream() override;
  virtual int available() = 0;
  virtual int read() = 0;
  virtual int peek() = 0;
};

}  // namespace arduino
