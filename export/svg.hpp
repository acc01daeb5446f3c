// A small writer of SVG documents: lines, rectangles, text and polylines as
// paths, in user units (pixels).
#pragma once

#include <string>
#include <vector>

namespace korv::exporter {

class SvgWriter {
 public:
  SvgWriter(double width, double height);
  void line(double x1, double y1, double x2, double y2, const std::string& stroke, double width = 1,
            const std::string& dash = "");
  void rect(double x, double y, double w, double h, const std::string& stroke, const std::string& fill);
  // anchor: "start", "middle" or "end"; rotate: degrees about (x, y).
  void text(double x, double y, const std::string& s, double size = 12, const std::string& anchor = "start",
            double rotate = 0, const std::string& extra = "");
  // One path through the points, in order (M then L).
  void polyline(const std::vector<double>& xs, const std::vector<double>& ys, const std::string& stroke,
                double width, const std::string& dash, const std::string& label);
  void raw(const std::string& element) { body_ += element; }
  std::string str() const;

 private:
  double width_, height_;
  std::string body_;
};

std::string svg_number(double x);  // two decimals, no exponent

}  // namespace korv::exporter
