// tarnwick_bench: measures the program and a baseline for each figure side by side in one run
// and prints one table. --micro or --sessions runs only the in-process or only the whole-program
// figures; other arguments go to Google Benchmark (e.g. --benchmark_filter=scan).
#include <cstdio>
#include <exception>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "figures.h"
#include "fixtures.h"

namespace bench {

namespace {

std::string number(double v, const std::string& unit) {
  std::ostringstream out;
  int digits = v >= 100 ? 0 : v >= 10 ? 1 : 2;
  out << std::fixed << std::setprecision(digits) << v << ' ' << unit;
  return out.str();
}

}  // namespace

void print_table(const std::vector<Figure>& figures) {
  std::cout << "\n| Figure | tarnwick | Baseline | Baseline figure | Ratio |\n"
            << "|---|---:|---|---:|---:|\n";
  for (const Figure& f : figures) {
    std::cout << "| " << f.what << " | " << number(f.value, f.unit) << " | ";
    if (f.baseline.empty()) {
      std::cout << "- | - | - |\n";
      continue;
    }
    std::ostringstream ratio;
    ratio << std::fixed << std::setprecision(2) << (f.base > 0 ? f.value / f.base : 0) << "x";
    std::cout << f.baseline << " | " << number(f.base, f.unit) << " | " << ratio.str() << " |\n";
  }
}

}  // namespace bench

int main(int argc, char** argv) {
  try {
    std::cerr << "tarnwick_bench: making the inputs (about 200 MB in the temporary directory)\n";
    bool micro = true, sessions = true;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
      std::string_view a = argv[i];
      if (a == "--micro")
        sessions = false;
      else if (a == "--sessions")
        micro = false;
      else
        rest.push_back(argv[i]);
    }
    bench::Fixtures f;
    bench::make_fixtures(f);
    std::vector<bench::Figure> figures;
    if (micro) figures = bench::micro_figures(f, static_cast<int>(rest.size()), rest.data());
    if (sessions) {
      auto more = bench::session_figures(f);
      figures.insert(figures.end(), more.begin(), more.end());
    }
    bench::print_table(figures);
  } catch (const std::exception& e) {
    std::cerr << "tarnwick_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
