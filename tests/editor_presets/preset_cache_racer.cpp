// One plug-in instance's preset saves, as a process of its own: it opens the preset list as an
// editor does, waits until the file named by its third argument exists, then saves `count` presets
// one after another, each written to the presets folder and added to the list. It prints "saved "
// and the file's path once a save has returned, as the bar acknowledges one.
//   tessmar-preset-cache-racer TAG COUNT GO_FILE
// Its ready mark is GO_FILE + "." + TAG + ".ready". Paths come from HOME, as the plug-in's do.
//
// With TESSMAR_RACER_FLOCK set to "files", every flock on a regular file fails with ENOLCK, as on a
// file system that keeps no locks for files; with "all", every flock does.
//
//   tessmar-preset-cache-racer instance
// is one instance's preset bar instead, as a user drives it, with what the engine does for it (it
// writes the saves the bar asks for, as the engine's writer does, and replies to those that want a
// reply). It reads one command a line and answers each with one line once the command is done:
// "done", then each box the command showed as a tab, its title, a tab and its message (line breaks
// as "\n"), each answered with OK. It prints "ready" once its bar is open.
//   list            the selector's items, as "items" and a tab before each (a fresh editor's list)
//   follow          the list follows the disk first, as before the selector shows it; then as list
//   load NAME       NAME ("Name" or "Pack/Name") chosen on the bar and loaded; "missing" when the
//                   list (following the disk) has no such preset
//   edit            a control turned: the preset is edited and the engine's state differs
//   save NAME       saved under the typed NAME (its pack's when it has one), a replace confirmed
//   star            a click on the star
//   move PACK       "Move To" PACK ("All Presets" for the presets folder itself)
//   delete          the current preset deleted, confirmed
//   install PATH    a pack archive installed
//   autosave        the auto-save session on
//   limit N         every file write past N bytes fails from now, as on a disk that fills up;
//                   "unlimit" ends it
//   arm N           the Nth rename from now kills the process before it renames; "arm-after N"
//                   right after
//   quit
#include "preset_bar_access.h"
#include "presets/KALP_GUI_PRESET.h"
#include "presets/preset_cache.h"

#include "Engine_FX_Chain.h"
#include "file_failures.h"
#include "gui/async_boxes.h"
#include "gui/x11_host.h"
#include "gui_command_ids.h"
#include "make_post.h"
#include "message_dispatch.h"
#include "post_fields.h"
#include "post_text.h"
#include "posts/post_dispatcher.h"
#include "recording_receivers.h"

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

// Linked into this program ahead of the C library's, so the cache's own calls come here.
extern "C" int flock(int fd, int operation) noexcept
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    static const char* const mode = std::getenv("TESSMAR_RACER_FLOCK");
    if (mode != nullptr)
    {
        struct stat st
        {
        };
        const bool all = std::strcmp(mode, "all") == 0;
        const bool file = std::strcmp(mode, "files") == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (all || file)
        {
            errno = ENOLCK;
            return -1;
        }
    }
    return real(fd, operation);
}

namespace
{

// The rename that kills: counted from the "arm" command, 0 while unarmed.
int g_renames = 0;
int g_kill_at = 0;
bool g_kill_after = false;

template <typename Call>
int counted_rename(Call&& call)
{
    const bool armed = g_kill_at > 0 && ++g_renames == g_kill_at;
    if (armed && !g_kill_after)
        std::raise(SIGKILL);
    const int result = call();
    if (armed)
        std::raise(SIGKILL);
    return result;
}

} // namespace

extern "C" int rename(const char* from, const char* to) noexcept
{
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    return counted_rename([&] { return real(from, to); });
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept
{
    using Renameat = int (*)(int, const char*, int, const char*);
    static const auto real = reinterpret_cast<Renameat>(dlsym(RTLD_NEXT, "renameat"));
    return counted_rename([&] { return real(from_dir, from, to_dir, to); });
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) noexcept
{
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    static const auto real = reinterpret_cast<Renameat2>(dlsym(RTLD_NEXT, "renameat2"));
    return counted_rename([&] { return real(from_dir, from, to_dir, to, flags); });
}

namespace
{

using tessmar::gui::AsyncBoxes;

int race(int argc, char** argv)
{
    const juce::String tag = juce::String::fromUTF8(argv[1]);
    const int count = juce::String(argv[2]).getIntValue();
    const juce::File go(juce::String::fromUTF8(argv[3]));

    PresetCacheManager cache;
    cache.loadCache();
    if (!go.getSiblingFile(go.getFileName() + "." + tag + ".ready").create().wasOk())
        return 3;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!go.exists())
    {
        if (std::chrono::steady_clock::now() > give_up)
            return 4;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    for (int i = 0; i < count; ++i)
    {
        const juce::String name = tag + " " + juce::String(i);
        const juce::File file = cache.presetsFolder.getChildFile(name + ".txt");
        if (!file.replaceWithText("TORV Tessmar_PRESET:AAAA:END" + name + "(A10)"))
            return 5;
        cache.addNewPreset(file);
        std::printf("saved %s\n", file.getFullPathName().toRawUTF8());
        std::fflush(stdout);
    }
    (void)argc;
    return 0;
}

// One preset bar and what the engine does for it.
class Instance
{
public:
    Instance()
        : bar(keys)
    {
        bar.stopTimer();
        bar.set_device_name("TORV Tessmar");
        // As the editor's opening does: the cache file once, then the list from it.
        bar.cache().loadCache();
        bar.cache().cacheChanged = false;
        bar.refresh_preset_list(nullptr);
    }

    // Runs one command line; its answer.
    juce::String run(const juce::String& line)
    {
        const juce::String command = line.upToFirstOccurrenceOf(" ", false, false);
        const juce::String argument = line.fromFirstOccurrenceOf(" ", false, false);
        auto& s = bar.selector();
        juce::String answer = "done";
        if (command == "list" || command == "follow")
        {
            if (command == "follow")
                bar.follow_library_on_disk(true);
            answer = "items";
            for (const auto& item : s.items)
                answer << "\t" << item;
            return answer;
        }
        if (command == "load")
        {
            bar.follow_library_on_disk(true);
            std::string wanted = argument.toStdString();
            bar.refresh_preset_list(wanted.data());
            if (s.get_Current_Selected_char() != argument)
                return "missing";
            // As the preset menu's choice in the pack's section, or in the whole list.
            s.is_in_pack = argument.containsChar('/');
            s.section_name = s.is_in_pack ? argument.upToFirstOccurrenceOf("/", false, false) : "All Presets";
            s.section_changed = false;
            bar.handleCommandMessage(GuiCommand::preset_chosen);
        }
        else if (command == "edit")
        {
            s.is_edited = true;
            ++edits;
        }
        else if (command == "save")
        {
            s.entered_name = argument.fromLastOccurrenceOf("/", false, false);
            s.is_in_pack = argument.containsChar('/');
            s.section_name = s.is_in_pack ? argument.upToFirstOccurrenceOf("/", false, false) : "All Presets";
            s.section_changed = false;
            bar.handleCommandMessage(GuiCommand::name_accepted);
        }
        else if (command == "star")
            PresetBarAccess::click_star(bar);
        else if (command == "move")
        {
            juce::StringArray targets { "All Presets" };
            for (const auto& pack : bar.cache().presetsFolder.findChildFiles(juce::File::findDirectories, false))
                if (!pack.isHidden())
                    targets.add(pack.getFileName());
            bar.set_pack_list(targets);
            bar.move_chosen_preset(targets.indexOf(argument) + 1);
        }
        else if (command == "delete")
            bar.handleCommandMessage(GuiCommand::name_shift);
        else if (command == "install")
            bar.import_PRESET_Pack(argument);
        else if (command == "autosave")
            PresetBarAccess::set_autosave(bar, true);
        else if (command == "limit" || command == "unlimit")
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = command == "limit" ? static_cast<rlim_t>(argument.getLargeIntValue()) : limit.rlim_max;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        else if (command == "arm" || command == "arm-after")
        {
            g_renames = 0;
            g_kill_at = argument.getIntValue();
            g_kill_after = command == "arm-after";
        }
        else
            return "unknown command " + command;
        return answer + settle();
    }

private:
    // Messages delivered, the engine's work done for the bar's posts and every box answered with OK
    // (a box's answer may post and show more); what the boxes said.
    juce::String settle()
    {
        juce::String boxes;
        for (int round = 0; round < 100; ++round)
        {
            for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
            {
            }
            const bool worked = engine();
            if (AsyncBoxes::showing() == nullptr)
            {
                if (!worked && AsyncBoxes::queued() == 0)
                    break;
                continue;
            }
            const auto o = AsyncBoxes::showing_options();
            boxes << "\t" << o.getTitle() << "\t" << o.getMessage().replace("\n", "\\n");
            AsyncBoxes::answer(1);
        }
        // The bar's timer notices what the engine wrote.
        bar.timerCallback();
        return boxes;
    }

    // What the engine does with the bar's posts: saves written as its writer writes them, those
    // that want it answered as its replies do. Whether there was a post.
    bool engine()
    {
        std::vector<POST_RECORD*> posts;
        bar.fill_all_posts(&posts);
        for (auto* p : posts)
        {
            if (p->code == PostCode::save_preset)
                save(posts::read<posts::save_preset>(*p));
            POST_RECORD_delete(p);
        }
        return !posts.empty();
    }

    void save(const posts::save_preset& post)
    {
        const juce::String path = juce::String::fromUTF8(post.path);
        juce::String prefix;
        if (post.in_pack)
            prefix = path.upToLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("/", true, false) + "/";
        juce::XmlElement preset("PRESET");
        preset.setAttribute("edits", edits);
        preset.setAttribute("by", juce::String(::getpid()));
        int error = 0;
        const auto result = Engine_FX_Chain::write_preset_file(
            preset, path, post.user, prefix, post.favourite, "TORV Tessmar_PRESET", bar.cache().presetsFolder, &error);
        if (result != Engine_FX_Chain::PresetWrite::written)
        {
            // The engine's answer, as the editor's dispatcher takes it.
            tessmar_test::Calls calls;
            tessmar_test::RecordingFrame frame(calls);
            tessmar::editor::PostReceivers receivers { frame, nullptr, &bar };
            std::vector<POST_RECORD*> answer { tessmar_test::make_post(PostCode::save_failed) };
            answer[0]->text = tessmar::commands::new_text(tessmar::file_failure_reason(error));
            tessmar::editor::execute_engine_posts(receivers, &answer);
            POST_RECORD_delete(answer[0]);
            return;
        }
        if (!post.silent)
            bar.preset_cache_add_or_delete(path, true);
    }

    juce::MidiKeyboardState keys;
    KALP_GUI_PRESET bar;
    int edits = 0;
};

int instance()
{
    const juce::ScopedJuceInitialiser_GUI juce_init;
    tessmar::gui::install_host_x_error_handler();
    Instance bar;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
    {
        const juce::String command = juce::String::fromUTF8(line.c_str());
        if (command == "quit")
            break;
        std::cout << bar.run(command).toStdString() << std::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "instance") == 0)
        return instance();
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s TAG COUNT GO_FILE | %s instance\n", argv[0], argv[0]);
        return 2;
    }
    return race(argc, argv);
}
