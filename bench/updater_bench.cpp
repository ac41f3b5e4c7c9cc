/*
 * Times two steps of the updater: reading a manifest text and, when VEILCASTER_BENCH_HTTPS is
 * defined, downloading an installer. Both set up their input before the timed loop and report
 * throughput from its size. The download run starts its own server and passes that server's URL
 * and CA, and the body's digest and size, to the downloader.
 */
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "veilcaster/updater/manifest.hpp"

#ifdef VEILCASTER_BENCH_HTTPS
#include <stdlib.h>

#include <filesystem>

#include "https_test_server.hpp"
#include "veilcaster/updater/download.hpp"
#endif

namespace {

std::string manifest_with_notes(std::size_t notes_bytes) {
  // Doubled braces are fmt's escape for literal ones, so only the single {} is filled. The letter
  // n needs no JSON escaping, so the notes take exactly notes_bytes.
  return fmt::format(R"({{"version":"0.2.0","notes":"{}","page":"https://example.test/r","files":{{
    "windows":{{"name":"Setup.exe","url":"https://example.test/Setup.exe","size":73400320,
                "sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}}}}})",
                     std::string(notes_bytes, 'n'));
}

// The strict read of a manifest as servers send it, and of one at the 10 MiB body cap.
void BM_ReadManifest(benchmark::State& state) {
  const std::string text = manifest_with_notes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(veilcaster::updater::read_manifest(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// The larger case leaves 512 bytes for the JSON around the notes, which is shorter than that, so
// the whole text stays below 10 MiB.
BENCHMARK(BM_ReadManifest)->Arg(512)->Arg(10 * 1024 * 1024 - 512);

#ifdef VEILCASTER_BENCH_HTTPS
// An installer through HTTPS on 127.0.0.1 into the update folder, digested while written.
void BM_DownloadInstaller(benchmark::State& state) {
  namespace fs = std::filesystem;
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  veilcaster::testing::HttpsTestServer server;
  server.serve("/Setup.exe", veilcaster::testing::Reply{.body = body});
  // mkdtemp overwrites the X's in place, hence a writable string. The path is built before TMPDIR
  // is changed, because temp_directory_path reads that variable.
  std::string folder = (fs::temp_directory_path() / "vc-updater-bench-XXXXXX").string();
  ::mkdtemp(folder.data());
  ::setenv("TMPDIR", folder.c_str(), 1);
  const veilcaster::updater::UpdateInfo info{.version = "0.2.0",
                                             .name = "Setup.exe",
                                             .url = server.base_url() + "/Setup.exe",
                                             .sha256 = veilcaster::testing::sha256_hex(body),
                                             .size = body.size()};
  const veilcaster::updater::AgentOptions agent{.trusted_ca_pem = server.ca_pem()};
  for (auto _ : state) {
    auto path = veilcaster::updater::download_installer(info, [](float) {}, agent);
    if (!path) state.SkipWithError(path.error().full().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  ::unsetenv("TMPDIR");
  fs::remove_all(folder);
}
BENCHMARK(BM_DownloadInstaller)->Arg(64 * 1024 * 1024)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
