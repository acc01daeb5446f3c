// The fit file: which data to fit (CSV files of angle, value, uncertainty,
// each tied to an observable of a result page) and which deck parameters to
// vary (by section and name, with start value, bounds and fixing).
//
//   # p + 40Ca at 30 MeV
//   data ratio  calc 1 channel 1 file p40ca_ratio.csv
//   data P      calc 1 channel 1 file p40ca_P.csv
//   param V   section 4 start 45  bounds 30 60
//   param WD  section 4 start 5   bounds 0 15
//   param Wso section 4 start 0   bounds -5 5 fixed
#pragma once

#include <string>
#include <vector>

namespace korv::app {

enum class Observable { ElasticSigma, ElasticRatio, ElasticP, InelasticSigma, InelasticA };

struct DataPoint {
  double angle = 0, value = 0, error = 0;
  int line = 0;  // line of the CSV file
};

struct DataSet {
  Observable observable = Observable::ElasticSigma;
  std::string name;  // as written in the fit file
  int calculation = 1;
  int channel = 1;   // elastic: 1 initial, 2 final
  int term = 0;      // inelastic: 1 direct, 2 antisymmetrised, 0 the last page of the calculation
  bool summed = false;
  int J = -1;        // inelastic: -1 any
  std::string file;  // as written
  std::string path;  // resolved against the fit file's directory
  int line = 0;      // line of the fit file
  std::vector<DataPoint> points;
};

struct FitParameter {
  std::string name;   // V, r, a, W, rw, aw, WD, rd, ad, Vso, rso, aso, Wso, rwso, awso, rc, VAL(n), FFn.k, STRENGTHn
  int section = 4;
  int calculation = 1;
  double start = 0, lower = 0, upper = 0;
  bool bounded = false, fixed = false, has_start = false;
  int line = 0;
  // Where it stands on the cards: the mark name, the card of a multi-card
  // read (part) and the item on the card.
  std::string mark;
  int part = 1, item = 0;
};

struct FitSetup {
  std::vector<DataSet> data;
  std::vector<FitParameter> parameters;
  std::string source;  // the fit file's path
};

// Reads the fit file and its data files; false with a message naming the file
// and the line of the first error.
bool read_fit_file(const std::string& path, FitSetup& setup, std::string& error);
bool parse_fit_text(const std::string& text, const std::string& name, const std::string& dir, FitSetup& setup,
                    std::string& error);
bool read_data_csv(const std::string& text, const std::string& name, DataSet& set, std::string& error);

const char* observable_name(Observable o);
bool is_cross_section(Observable o);

}  // namespace korv::app
