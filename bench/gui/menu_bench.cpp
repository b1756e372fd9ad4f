// The game's own start-up and menu costs, on Mesa's software renderer under Xvfb (run it through
// tests/with_xvfb): the time from starting the kestrava program to its main menu, and the CPU time
// (all threads, the software rasteriser's included) of one main-menu frame at 1280x720. The menu is
// still, so after its first frames the picture is unchanged and the frame is left undrawn: this is
// the cost of an idle frame.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/gui/temp_home.hpp"
#include "game/app/main.hpp"
#include "game/core/game_flow.hpp"
#include "platform/gfx/window.hpp"
#include "platform/ui/ui.hpp"

extern char** environ;

namespace {

using kestrava::game_flow::GameFlow;

using kr_bench::TempHome;

// Process start to the log line of the main menu, which is written in the frame that first draws it.
// The server is a closed loopback port, so the connect task ends at once, as it does offline.
void BM_StartToMainMenu(benchmark::State& state) {
  for (auto _ : state) {
    TempHome home;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back("HOME=" + home.path);
    env_text.push_back("XDG_DATA_HOME=" + home.path);
    env_text.push_back("KESTRAVA_SERVER_URL=https://127.0.0.1:9");
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
    std::string exe = KR_KESTRAVA_EXE;
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fd[1]);
    if (spawned != 0) {
      close(pipe_fd[0]);
      state.SkipWithError("cannot start kestrava");
      return;
    }
    FILE* out = fdopen(pipe_fd[0], "r");
    char line[4096];
    bool reached = false;
    while (fgets(line, sizeof line, out)) {
      if (std::string(line).find("main menu") != std::string::npos) {
        reached = true;
        break;
      }
    }
    const auto end = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    while (fgets(line, sizeof line, out)) {
    }
    fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!reached) {
      state.SkipWithError("kestrava ended before its main menu");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}
BENCHMARK(BM_StartToMainMenu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One main-menu frame (events, GUI, the world's schedules, drawing, the swap) at 1280x720, unpaced.
void BM_MainMenuFrame(benchmark::State& state) {
  TempHome home;
  setenv("XDG_DATA_HOME", home.path.c_str(), 1);
  kestrava::main::BuildOptions build;
  build.levels = krlevels::LevelSet{};
  build.server.base_url = "https://127.0.0.1:9";
  build.server.ca_file.clear();
  platform::app::App app = kestrava::main::build_app(std::move(build));
  platform::gfx::RunOptions options;
  options.unpaced = true;
  int settled = 0;
  bool done = false;
  options.after_frame = [&](platform::app::App& a) {
    platform::app::World& w = a.world();
    if (done) return;
    const bool in_menu = w.resource<platform::app::State<GameFlow>>().get() == GameFlow::GameMenu &&
                         !w.resource<platform::ui::UiTextures>().images.empty() &&
                         w.resource<platform::ui::UiTextures>().images.front().get() != nullptr;
    if (!in_menu || ++settled < 30) return;
    if (!state.KeepRunning()) {
      done = true;
      w.send(platform::app::AppExit{});
    }
  };
  options.max_frames = 100000;
  platform::gfx::run_windowed(app, options);
  if (!done) state.SkipWithError("the main menu was not reached");
}
BENCHMARK(BM_MainMenuFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
