#include <benchmark/benchmark.h>

#include <string>

#include "veilcaster/core/language.hpp"
#include "veilcaster/core/translation.hpp"

namespace {

using veilcaster::core::init_language;
using veilcaster::core::Language;
using veilcaster::core::parse_translation_table;
using veilcaster::core::tr;

// tr runs for every text of every drawn UI frame: English and German must be free, a
// catalogue language one hash lookup once its map is built.
void BM_TrLookup(benchmark::State& state) {
  init_language(static_cast<Language>(state.range(0)));
  const std::string en = "Every frame is checked before output";  // a long key, hashed in full
  for (auto _ : state) benchmark::DoNotOptimize(tr(en, "Jedes Bild wird vor der Ausgabe geprüft"));
  init_language(Language::English);
}
BENCHMARK(BM_TrLookup)
    ->ArgName("language")
    ->Arg(static_cast<int>(Language::English))
    ->Arg(static_cast<int>(Language::German))
    ->Arg(static_cast<int>(Language::Japanese))
    ->Arg(static_cast<int>(Language::Hindi));

// The one-time cost of the first lookup in a language: parsing its whole catalogue.
void BM_ParseCatalogue(benchmark::State& state) {
  std::string catalogue;
  for (int i = 0; i < 212; ++i) catalogue += "Some English text number " + std::to_string(i) + "\tEine Übersetzung\n";
  for (auto _ : state) benchmark::DoNotOptimize(parse_translation_table(catalogue));
}
BENCHMARK(BM_ParseCatalogue);

}  // namespace
