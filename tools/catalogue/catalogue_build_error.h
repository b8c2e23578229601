// The error of the catalogue tool: a source line, a database or a stream that cannot be made.
#pragma once

#include <stdexcept>

class CatalogueBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
