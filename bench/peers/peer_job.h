// What both whole-process peers share: the standard job's files read as the program reads
// them, then deleted as the program deletes them (the keys of "Settings.txt" they use,
// "Params.txt", "States.txt", "LD.txt" and the state codes of the model's ".ops" file), the
// nine-state model with the light looked up at every evaluation, and rows written as "%f" would
// write them, through std::to_chars. Plain code with no part of the program in it: a peer is what a
// developer would write for this one job.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace peer {

constexpr std::size_t kStates = 9;
using State = std::array<double, kStates>;

[[noreturn]] inline void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

inline std::vector<double> numbersOf(const std::string& file) {
  std::ifstream in(file);
  if (!in) fail("cannot read " + file);
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

struct Job {
  std::vector<double> P;  // P[k - 1] is parameter k
  State y0{};
  std::vector<double> lightTimes, lightValues;
  std::vector<std::size_t> outputs;  // the state (0-based) of each output code
  double relTol = 1e-3, absTol = 1e-6, maxStep = 0, tmax = 0;
};

inline Job readJob(const std::string& model, const char* tmax) {
  Job job;
  job.tmax = std::strtod(tmax, nullptr);
  std::ifstream settings("Settings.txt");
  for (std::string line; std::getline(settings, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const double value = std::strtod(line.c_str() + eq + 1, nullptr);
    if (key == "relt") job.relTol = value;
    if (key == "abst") job.absTol = value;
    if (key == "maxStep") job.maxStep = value;
  }
  job.P = numbersOf("Params.txt");
  if (job.P.size() < 34) fail("Params.txt needs 34 values");
  const std::vector<double> y = numbersOf("States.txt");
  if (y.size() != kStates) fail("States.txt needs 9 values");
  for (std::size_t k = 0; k < kStates; ++k) job.y0[k] = y[k];
  const std::vector<double> light = numbersOf("LD.txt");
  for (std::size_t k = 0; k + 1 < light.size(); k += 2) {
    job.lightTimes.push_back(light[k]);
    job.lightValues.push_back(light[k + 1]);
  }
  if (job.lightTimes.empty()) fail("LD.txt needs rows of time and light");
  // As the program does, the job's inputs are deleted once read.
  for (const char* name : {"Settings.txt", "Params.txt", "States.txt", "LD.txt"}) {
    std::remove(name);
  }
  for (const double code : numbersOf(model + ".ops")) {
    const int c = int(code);
    if (c >= 1 && c <= 7) {
      job.outputs.push_back(std::size_t(c - 1));
    } else if (c == 22 || c == 26) {
      job.outputs.push_back(c == 22 ? 7 : 8);
    } else {
      fail("the peers report states only (codes 1 to 7, 22, 26)");
    }
  }
  return job;
}

// The model's right-hand side; the light is the value of the last row at or before t.
struct Model {
  const Job& job;
  std::size_t row = 0;
  double L = 0;  // the light of the latest evaluation

  void operator()(double t, const double* y, double* dydt) {
    const std::vector<double>& times = job.lightTimes;
    while (row + 1 < times.size() && times[row + 1] <= t) ++row;
    while (row > 0 && times[row] > t) --row;
    L = job.lightValues[row];
    const double* p = job.P.data() - 1;  // p[k] is parameter k
    const double* s = y - 1;             // s[k] is state k
    double Dark = 1 - L;
    if (Dark < 0) Dark = 0;
    const double a = std::pow(s[6], p[4]);
    const double r = std::pow(s[3], p[16]);
    const double b = std::pow(p[15], p[16]);
    dydt[0] = p[1] * s[7] * L + p[2] * a / (std::pow(p[3], p[4]) + a) - p[5] * s[1] / (p[6] + s[1]);
    dydt[1] =
        p[7] * s[1] + p[31] * s[8] - p[8] * s[2] + p[9] * s[3] - p[10] * s[2] / (p[11] + s[2]);
    dydt[2] = p[8] * s[2] - p[9] * s[3] - p[12] * s[3] / (p[13] + s[3]);
    dydt[3] = p[14] * b / (b + r) - p[17] * s[4] / (p[18] + s[4]);
    dydt[4] =
        p[19] * s[4] + p[33] * s[9] - p[20] * s[5] + p[21] * s[6] - p[22] * s[5] / (p[23] + s[5]);
    dydt[5] = p[20] * s[5] - p[21] * s[6] - p[24] * s[6] / (p[25] + s[6]);
    dydt[6] = p[34] + Dark * p[26] - p[27] * s[7] / (p[28] + s[7]) - p[29] * L * s[7];
    dydt[7] = p[30] - p[5] * s[8] / (p[6] + s[8]);
    dydt[8] = p[32] - p[17] * s[9] / (p[18] + s[9]);
  }
};

// "Time.txt", "Data.txt" and "LD.txt", row by row in memory, each number as "%f" writes it.
struct Rows {
  std::string time, data, light;

  static void put(std::string& out, double value, char end) {
    char buffer[64];
    const auto [last, error] =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 6);
    if (error != std::errc()) fail("a number too long to write");
    *last = end;
    out.append(buffer, last + 1);
  }

  void add(const Job& job, double t, const double* y, double L) {
    put(time, t, '\n');
    for (const std::size_t k : job.outputs) put(data, y[k], '\t');
    data += '\n';
    put(light, L, '\t');
    light += '\n';
  }

  void write() const {
    for (const auto& [name, text] : {std::pair{"Time.txt", &time}, std::pair{"Data.txt", &data},
                                     std::pair{"LD.txt", &light}}) {
      std::FILE* file = std::fopen(name, "w");
      if (!file || std::fwrite(text->data(), 1, text->size(), file) != text->size() ||
          std::fclose(file) != 0) {
        fail(std::string("cannot write ") + name);
      }
    }
  }
};

}  // namespace peer
