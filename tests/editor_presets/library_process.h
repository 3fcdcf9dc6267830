// A plug-in instance's preset bar in a process of its own (tessmar-preset-cache-racer instance), on
// this test's HOME and screen, driven one command line at a time: each command's answer is read
// before the test goes on, so the processes act in the order the test gives (or at once, when it
// sends to several before reading).
#pragma once

#include "platform_paths.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace tessmar_test
{

class LibraryProcess
{
public:
    // Through `prefix`, a command that runs the rest (another user's), when given.
    explicit LibraryProcess(const juce::StringArray& prefix = {}, const juce::String& program = TESSMAR_CACHE_RACER)
    {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
        {
            ADD_FAILURE() << "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> words;
        for (const auto& word : prefix)
            words.push_back(word.toStdString());
        words.push_back(program.toStdString());
        words.push_back("instance");
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to = in[1];
        from = out[0];
        if (failed != 0)
        {
            ADD_FAILURE() << "cannot start " << words[0];
            pid = -1;
            return;
        }
        const juce::String ready = line();
        EXPECT_EQ(ready, "ready");
    }
    ~LibraryProcess()
    {
        if (pid > 0 && !ended)
        {
            send("quit");
            wait();
        }
        if (to >= 0)
            ::close(to);
        if (from >= 0)
            ::close(from);
    }
    LibraryProcess(const LibraryProcess&) = delete;
    LibraryProcess& operator=(const LibraryProcess&) = delete;

    void send(const juce::String& command)
    {
        const std::string text = command.toStdString() + "\n";
        if (::write(to, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "the process took no command";
    }
    // The next answer; empty once the process has ended.
    juce::String line()
    {
        std::string text;
        for (;;)
        {
            const auto at = buffered.find('\n');
            if (at != std::string::npos)
            {
                text = buffered.substr(0, at);
                buffered.erase(0, at + 1);
                return juce::String::fromUTF8(text.c_str());
            }
            // A guard only: every command answers well within it.
            pollfd p { from, POLLIN, 0 };
            if (::poll(&p, 1, 120000) <= 0)
            {
                ADD_FAILURE() << "no answer";
                return {};
            }
            char chunk[4096];
            const auto n = ::read(from, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffered.append(chunk, size_t(n));
        }
    }
    juce::String ask(const juce::String& command)
    {
        send(command);
        return line();
    }
    // Waits for the process to end; whether a SIGKILL ended it.
    bool wait()
    {
        if (pid <= 0 || ended)
            return killed;
        int status = 0;
        ::waitpid(pid, &status, 0);
        ended = true;
        killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        return killed;
    }

private:
    pid_t pid = -1;
    int to = -1;
    int from = -1;
    std::string buffered;
    bool ended = false;
    bool killed = false;
};

// The items of a "list" or "follow" answer.
inline juce::StringArray items_of(const juce::String& answer)
{
    juce::StringArray items;
    items.addTokens(answer, "\t", "");
    if (items.isEmpty() || items[0] != "items")
    {
        ADD_FAILURE() << "not a list: " << answer;
        return {};
    }
    items.remove(0);
    return items;
}

} // namespace tessmar_test
