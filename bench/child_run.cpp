// Runs the real gantrova executable for a benchmark and measures the run.
#include "child_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

// Starts the program with standard output on a pipe and standard error on /dev/null. It reads the
// pipe until end of file or until `line` plus a newline has arrived, then reaps the child to get
// its resource use. Wall time runs from just before the spawn to after the reap.
ChildRun runChild(const char* program, const std::vector<std::string>& arguments, const std::string& line) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child drops its copy of the read end, so only the parent reads the pipe.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or read never returns end of file and the loop waits
    // forever.
    close(pipeFds[1]);
    ChildRun run;
    std::string out;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(got));
        if (!line.empty() && out.find(line + "\n") != std::string::npos) {
            run.sawLine = true;
            // Nothing more is read; wait4 below still reaps the killed child, so its usage is
            // counted.
            kill(pid, SIGKILL);
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // On Linux ru_maxrss is in kilobytes.
    run.peakKb = usage.ru_maxrss;
    // Seconds become milliseconds and microseconds become milliseconds: 1 s and 500000 us of user
    // time plus 250000 us of system time give 1750 ms.
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    if (line.empty()) run.sawLine = out.find("gantrova.xml Cargado\n") != std::string::npos;
    return run;
}
