/*
 * Turns text into mp3 by chaining two child processes. synthesize() picks a voice and a speaking
 * pace, has espeak-ng write a wave to stdout, then feeds that wave to lame's stdin and takes the
 * mp3 from its stdout. Both stages go through run(), which blocks until the child has been reaped
 * and holds the complete output in memory. No state is shared between calls. A failure of either
 * stage comes back in Synthesis::error, with the child's stderr appended.
 */
#include "devserver/speech_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace devserver::speech {
namespace {

struct RunResult {
    // Stays -1 when no pipe could be made, the program could not be started or a signal ended it,
    // so callers need only test for non-zero.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] (searched in PATH) with `input` on stdin; collects stdout and stderr.
RunResult run(const std::vector<std::string>& args, const std::string& input) {
    RunResult result;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 copies on 0, 1 and 2
    // lack the flag and survive. A child that inherited in[1] would hold its own stdin open and
    // never see its end.
    if (pipe2(in, O_CLOEXEC) != 0) return result;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]); close(in[1]);
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]); close(in[1]); close(out[0]); close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: reading out[0] or err[0] reports end of file only
    // once no write end is left open.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(in[1]); close(out[0]); close(err[0]);
        result.err = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
        return result;
    }

    // Feed stdin and drain both outputs together so that no pipe fills up.
    size_t written = 0;
    int inFd = in[1];
    // With nothing to send, closing at once gives the child end of file on stdin.
    if (input.empty()) { close(inFd); inFd = -1; }
    bool outOpen = true, errOpen = true;
    char buf[65536];
    while (outOpen || errOpen || inFd >= 0) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) { fds[n] = {out[0], POLLIN, 0}; outIdx = n++; }
        if (errOpen) { fds[n] = {err[0], POLLIN, 0}; errIdx = n++; }
        if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIdx = n++; }
        if (poll(fds, n, 30000) <= 0) break;  // a stuck child: give up
        // Any event counts, not just POLLIN: a hang-up with no data left makes read() return 0,
        // which marks the stream closed.
        if (outIdx >= 0 && fds[outIdx].revents) {
            const ssize_t r = read(out[0], buf, sizeof buf);
            if (r > 0) result.out.append(buf, r); else outOpen = false;
        }
        if (errIdx >= 0 && fds[errIdx].revents) {
            const ssize_t r = read(err[0], buf, sizeof buf);
            if (r > 0) result.err.append(buf, r); else errOpen = false;
        }
        if (inIdx >= 0 && fds[inIdx].revents) {
            // An event without POLLOUT means the child closed its stdin; -1 then stops the feeding
            // while the outputs are still drained.
            const ssize_t w = (fds[inIdx].revents & POLLOUT)
                                  ? write(inFd, input.data() + written, std::min<size_t>(input.size() - written, 65536))
                                  : -1;
            if (w > 0) written += static_cast<size_t>(w);
            if (w <= 0 || written == input.size()) { close(inFd); inFd = -1; }
        }
    }
    if (inFd >= 0) close(inFd);
    close(out[0]);
    close(err[0]);
    int status = 0;
    // An output still open here means that poll gave up, and waitpid could block forever on a
    // child that is left running.
    if (outOpen || errOpen) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

bool holdsIdeograph(const std::string& s) {
    // U+4E00..U+9FFF are the three-byte sequences E4 B8 80 .. E9 BF BF.
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        const unsigned char a = s[i], b = s[i + 1];
        // E4 needs a second byte of B8 or more, because E4 B7 BF is U+4DFF, just below the range;
        // E5 to E9 lie wholly inside it. For example, E4 B8 AD (U+4E2D) matches.
        if ((a == 0xE4 && b >= 0xB8) || (a >= 0xE5 && a <= 0xE9)) {
            if ((b & 0xC0) == 0x80) return true;
        }
    }
    return false;
}

bool looksLikeMp3(const std::string& bytes) {
    if (bytes.size() >= 3 && bytes.compare(0, 3, "ID3") == 0) return true;
    // A frame sync is eleven set bits: FF, then a byte whose top three bits are set. FF FB passes,
    // since FB & E0 is E0.
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           (static_cast<unsigned char>(bytes[1]) & 0xE0) == 0xE0;
}

Synthesis synthesize(const std::string& text, int speechRate, int sampleRate) {
    Synthesis s;
    if (text.empty()) {
        s.error = "empty text";
        return s;
    }
    // Rate 0 gives 175 words a minute, 500 gives 262 and -500 gives 87. The clamp only acts on
    // rates outside that range, such as 2000, where 525 becomes 450.
    const int wpm = std::clamp(static_cast<int>(175 * (1.0 + speechRate / 1000.0)), 80, 450);
    const std::string voice = holdsIdeograph(text) ? "cmn" : "en-us";
    // The text comes on stdin, never as an argument.
    const RunResult wav = run({"espeak-ng", "-v", voice, "-s", std::to_string(wpm), "--stdout"}, text + "\n");
    // A plain wave header alone takes 44 bytes, so shorter output is a failure even with exit code
    // 0.
    if (wav.exitCode != 0 || wav.out.size() < 44) {
        s.error = "espeak-ng failed: " + wav.err;
        return s;
    }
    const double khz = sampleRate / 1000.0;
    char resample[16];
    // lame takes the rate in kHz, and %g drops trailing zeros: 16000 becomes "16" and 22050
    // becomes "22.05".
    std::snprintf(resample, sizeof resample, "%g", khz);
    const RunResult mp3 = run({"lame", "--quiet", "-m", "m", "-b", "32", "--resample", resample, "-", "-"}, wav.out);
    if (mp3.exitCode != 0 || !looksLikeMp3(mp3.out)) {
        s.error = "lame failed: " + mp3.err;
        return s;
    }
    s.ok = true;
    s.mp3 = mp3.out;
    return s;
}

}  // namespace devserver::speech
