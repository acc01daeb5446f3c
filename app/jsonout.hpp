// Nesting and commas of the JSON reports of the convergence study and the fit;
// strings and numbers are written by the export writers' helpers.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "export/export.hpp"

namespace korv::app {

// Appends JSON text to one string through chained calls. first_ holds a flag for each open object
// or array, true until its first member is written. Each close must match an earlier open, since
// close() pops a flag without checking.
class Json {
 public:
  Json& open_object() { return open('{'); }
  Json& close_object() { return close('}'); }
  Json& open_array() { return open('['); }
  Json& close_array() { return close(']'); }
  Json& key(const std::string& k) {
    comma();
    quote(k);
    out_ += ':';
    after_key_ = true;
    return *this;
  }
  Json& value(const std::string& s) {
    comma();
    quote(s);
    return *this;
  }
  // Without this overload a string literal would convert to bool and be written as true.
  Json& value(const char* s) { return value(std::string(s)); }
  Json& value(bool b) {
    comma();
    out_ += b ? "true" : "false";
    return *this;
  }
  Json& value(int v) {
    comma();
    out_ += std::to_string(v);
    return *this;
  }
  Json& value(double v) {
    comma();
    // JSON has no notation for infinity or NaN, so both become null.
    if (!std::isfinite(v)) {
      out_ += "null";
    } else {
      out_ += exporter::number_text(v);
    }
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  Json& open(char c) {
    comma();
    out_ += c;
    first_.push_back(true);
    return *this;
  }
  Json& close(char c) {
    out_ += c;
    first_.pop_back();
    return *this;
  }
  void comma() {
    // The value after a key takes no comma, as key() has already written the one before the pair.
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_.empty()) {
      if (!first_.back()) out_ += ',';
      first_.back() = false;
    }
  }
  void quote(const std::string& s) { out_ += exporter::json_string(s); }
  std::string out_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

}  // namespace korv::app
