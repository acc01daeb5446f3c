/*
 * Builds an SVG document in memory. Each drawing call appends one finished element to a shared
 * body string, so elements drawn later lie on top of earlier ones. Coordinates and sizes pass
 * through one number formatter, and str() wraps the body in the root element at the end.
 */
#include "export/svg.hpp"

#include <cmath>
#include <cstdio>

#include "export/export.hpp"

namespace korv::exporter {

std::string svg_number(double x) {
  // NaN and infinity would print as words that SVG does not accept as numbers, so they become
  // 0.00.
  if (!std::isfinite(x)) x = 0;
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", x);
  return b;
}

SvgWriter::SvgWriter(double width, double height) : width_(width), height_(height) {}

void SvgWriter::line(double x1, double y1, double x2, double y2, const std::string& stroke, double width,
                     const std::string& dash) {
  body_ += "<line x1=\"" + svg_number(x1) + "\" y1=\"" + svg_number(y1) + "\" x2=\"" + svg_number(x2) + "\" y2=\"" +
           svg_number(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" + svg_number(width) + "\"" +
           (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") + "/>\n";
}

void SvgWriter::rect(double x, double y, double w, double h, const std::string& stroke, const std::string& fill) {
  body_ += "<rect x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" width=\"" + svg_number(w) + "\" height=\"" +
           svg_number(h) + "\" stroke=\"" + stroke + "\" fill=\"" + fill + "\"/>\n";
}

void SvgWriter::text(double x, double y, const std::string& s, double size, const std::string& anchor, double rotate,
                     const std::string& extra) {
  // The rotation turns about the text's own anchor point. The string is escaped but extra goes in
  // verbatim straight after an attribute, so it must begin with a space.
  body_ += "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" font-size=\"" + svg_number(size) +
           "\" text-anchor=\"" + anchor + "\"" +
           (rotate != 0 ? " transform=\"rotate(" + svg_number(rotate) + " " + svg_number(x) + " " + svg_number(y) + ")\""
                        : "") +
           extra + ">" + xml_escape(s) + "</text>\n";
}

void SvgWriter::polyline(const std::vector<double>& xs, const std::vector<double>& ys, const std::string& stroke,
                         double width, const std::string& dash, const std::string& label) {
  std::string d;
  // Stops at the shorter of the two vectors. Points (0, 5) and (10, 7.5) give "M0.00,5.00
  // L10.00,7.50"; no points give an empty d.
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i)
    d += (i == 0 ? "M" : " L") + svg_number(xs[i]) + "," + svg_number(ys[i]);
  body_ += "<path class=\"curve\" data-label=\"" + xml_escape(label) + "\" d=\"" + d + "\" fill=\"none\" stroke=\"" +
           stroke + "\" stroke-width=\"" + svg_number(width) + "\"" +
           (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") + "/>\n";
}

std::string SvgWriter::str() const {
  // The viewBox equals the size, so one user unit is one pixel. The body is only read, so more can
  // be drawn after a call.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(width_) + "\" height=\"" +
         svg_number(height_) + "\" viewBox=\"0 0 " + svg_number(width_) + " " + svg_number(height_) +
         "\" font-family=\"Helvetica, Arial, sans-serif\">\n" + body_ + "</svg>\n";
}

}  // namespace korv::exporter
