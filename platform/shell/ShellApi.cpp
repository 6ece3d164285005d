/*
 * Draws small file, folder and drive icons with Cairo, and carries out desktop requests to show,
 * open or trash a file. Showing and opening build an argument vector and pass it to RunCommand on
 * a detached thread, so a slow desktop tool does not hold up the caller. Trashing works directly
 * on the file system and reports an errno value. A recorder pointer, guarded by one mutex, is
 * shared by the command paths: while it is set, argument vectors are appended to it and no process
 * starts.
 */
#include "platform/shell/ShellApi.h"

#include "platform/win32/Gdi.h"

#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <mutex>
#include <thread>

extern char** environ;

namespace {

// Guards the pointer below and the appends made through it, because RunCommand also runs on
// detached threads.
std::mutex gRecorderLock;
// Null means that commands are really run. The vector belongs to whoever set it and must stay
// alive until another pointer, or null, is set.
std::vector<std::vector<std::string>>* gRecorder = nullptr;

enum class IconKind { File, Folder, Drive };

void RoundedBox(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -1.5708, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, 1.5708);
    cairo_arc(cr, x + r, y + h - r, r, 1.5708, 3.14159);
    cairo_arc(cr, x + r, y + r, r, 3.14159, 4.71239);
    cairo_close_path(cr);
}

struct Rgb {
    double r, g, b;
};

// A closed outline through the points, filled and then stroked.
void Outlined(cairo_t* cr, std::initializer_list<std::pair<double, double>> points, Rgb fill, Rgb line)
{
    bool first = true;
    for (const auto& [x, y] : points) {
        if (first) cairo_move_to(cr, x, y);
        else cairo_line_to(cr, x, y);
        first = false;
    }
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, fill.r, fill.g, fill.b);
    // Preserving the path lets the stroke below follow the same outline; a plain fill would clear
    // it.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, line.r, line.g, line.b);
    cairo_stroke(cr);
}

// The shell's own small pictures: a page with a folded corner, a folder, a drive.
HICON DrawIcon(IconKind kind, int size)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    // The shapes are laid out on a 16-unit grid, so a 32-pixel icon is drawn at scale 2.
    // Coordinates ending in .5 centre the 1-unit line on a pixel at size 16: a vertical line at
    // 3.5 covers 3 to 4 exactly.
    cairo_scale(cr, size / 16.0, size / 16.0);
    cairo_set_line_width(cr, 1);
    switch (kind) {
    case IconKind::File:
        Outlined(cr, {{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}}, {1, 1, 1}, {0.45, 0.48, 0.53});
        cairo_move_to(cr, 9.5, 1.5);
        cairo_line_to(cr, 9.5, 4.5);
        cairo_line_to(cr, 12.5, 4.5);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.55, 0.7, 0.9);
        for (double y : {7.0, 9.0, 11.0}) cairo_rectangle(cr, 5, y, 6, 1);
        cairo_fill(cr);
        break;
    case IconKind::Folder:
        Outlined(cr, {{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}}, {0.96, 0.78, 0.33},
                 {0.75, 0.55, 0.15});
        // The front panel covers the outline from 6.5 down and leaves the tab and a strip of the
        // back visible.
        cairo_rectangle(cr, 1.5, 6.5, 13, 7);
        cairo_set_source_rgb(cr, 0.99, 0.86, 0.45);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.75, 0.55, 0.15);
        cairo_stroke(cr);
        break;
    case IconKind::Drive:
        RoundedBox(cr, 1.5, 5.5, 13, 6, 1.5);
        cairo_set_source_rgb(cr, 0.82, 0.84, 0.87);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.4, 0.42, 0.46);
        cairo_stroke(cr);
        cairo_arc(cr, 12, 8.5, 1, 0, 6.2832);
        cairo_set_source_rgb(cr, 0.2, 0.75, 0.3);
        cairo_fill(cr);
        break;
    }
    cairo_destroy(cr);
    // Pending drawing has to reach the surface's memory before its pixels are turned into an icon.
    cairo_surface_flush(s);
    HICON icon = velto::win32::IconFromSurface(s, size, size);
    cairo_surface_destroy(s);
    return icon;
}

// Trailing slashes are dropped first, so "/tmp/music/" gives "music". The root keeps its single
// slash, which SHGetFileInfoA relies on to recognise a drive, and a path without a slash comes
// back whole.
std::string LastComponent(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return "/";
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Runs a command to its end with its output thrown away; its exit status, or -1 when it could
// not start.
int RunCommand(const std::vector<std::string>& argv)
{
    {
        // The lock covers just the check and the append; holding it while a command runs would
        // block other callers for as long as the command takes.
        std::lock_guard<std::mutex> g(gRecorderLock);
        if (gRecorder) {
            gRecorder->push_back(argv);
            return 0;
        }
    }
    // The pointers refer to the strings in argv, which outlive the spawn call; the array must end
    // with a null pointer.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so the wait is repeated;
    // otherwise the status would be read too early.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A command ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

void SetShellCommandRecorder(std::vector<std::vector<std::string>>* recorder)
{
    std::lock_guard<std::mutex> g(gRecorderLock);
    gRecorder = recorder;
}

bool ShellOpenTarget(const std::string& target)
{
    if (target.empty()) return false;
    const std::vector<std::string> argv = {"xdg-open", target};
    {
        // Checked here as well as in RunCommand, so that the command is already recorded when this
        // call returns, not at some later moment on the detached thread.
        std::lock_guard<std::mutex> g(gRecorderLock);
        if (gRecorder) {
            gRecorder->push_back(argv);
            return true;
        }
    }
    // A browser may take seconds to come up; the program does not wait for it.
    std::thread([argv] { RunCommand(argv); }).detach();
    return true;
}

std::string FileUriOfPath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

namespace {

std::string TrashFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and HOME then decides the place.
    if (data && *data == '/') return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/Trash";
}

// The Path line of a trash record: the path percent-encoded as in a file URI, without the scheme.
std::string TrashInfoPath(const std::string& path) { return FileUriOfPath(path).substr(7); }

}  // namespace

int ShellMoveToTrash(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path source = fs::absolute(path, ec);
    // The link itself is examined, not its target, so a symbolic link that points nowhere can
    // still be trashed.
    if (ec || !fs::exists(fs::symlink_status(source, ec))) return ENOENT;
    const fs::path trash = TrashFolder();
    fs::create_directories(trash / "files", ec);
    fs::create_directories(trash / "info", ec);
    if (ec) return ec.value() ? ec.value() : EIO;
    // A name not yet in the trash: "name", then "name.2", "name.3"...; the record is made
    // first and exclusively, so two programs trashing at once never share a name.
    const std::string leaf = source.filename().string();
    std::string name;
    fs::path info;
    for (int n = 1; n < 10000; ++n) {
        name = n == 1 ? leaf : leaf + "." + std::to_string(n);
        info = trash / "info" / (name + ".trashinfo");
        // A file already in the trash blocks its name even when it has no record, because the
        // rename below would replace it.
        if (fs::exists(trash / "files" / name, ec)) continue;
        // O_EXCL makes creating the record the claim on the name. EEXIST means that another
        // program holds it, so the next number is tried; other errors end the call.
        const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        char when[32];
        const time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
        const std::string record = "[Trash Info]\nPath=" + TrashInfoPath(source.string()) + "\nDeletionDate=" + when + "\n";
        const bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
        close(fd);
        if (!written) {
            fs::remove(info, ec);
            return EIO;
        }
        break;
    }
    const fs::path target = trash / "files" / name;
    fs::rename(source, target, ec);
    if (ec == std::errc::cross_device_link) {
        // Another file system: copied, then the original removed.
        fs::copy(source, target, fs::copy_options::recursive, ec);
        if (!ec) fs::remove_all(source, ec);
    }
    if (ec) {
        // The code is saved first, because removing the record overwrites ec.
        const int failed = ec.value() ? ec.value() : EIO;
        fs::remove(info, ec);
        return failed;
    }
    return 0;
}

DWORD_PTR SHGetFileInfoA(const char* path, DWORD, SHFILEINFOA* info, UINT size, UINT flags)
{
    if (!path || !info || size < sizeof(SHFILEINFOA)) return 0;
    struct stat st {};
    // Links are followed, so a link to a folder gets the folder's icon and type name.
    if (stat(path, &st) != 0) return 0;
    const std::string p = path;
    const bool root = LastComponent(p) == "/";
    const IconKind kind = root ? IconKind::Drive : S_ISDIR(st.st_mode) ? IconKind::Folder : IconKind::File;
    // Fields that the flags do not ask for are left zero, including the icon handle.
    std::memset(info, 0, sizeof *info);
    // SHGFI_LARGEICON is 0 and cannot be tested as a bit, so 32 pixels is what remains without the
    // small flag.
    if (flags & SHGFI_ICON) info->hIcon = DrawIcon(kind, (flags & SHGFI_SMALLICON) ? 16 : 32);
    if (flags & SHGFI_DISPLAYNAME) std::snprintf(info->szDisplayName, sizeof info->szDisplayName, "%s", LastComponent(p).c_str());
    if (flags & SHGFI_TYPENAME)
        std::snprintf(info->szTypeName, sizeof info->szTypeName, "%s",
                      kind == IconKind::Drive ? "Drive" : kind == IconKind::Folder ? "File folder" : "File");
    return 1;
}

bool ShellShowInFolder(const char* path)
{
    if (!path || !*path) return false;
    char resolved[PATH_MAX];
    // A file URI needs an absolute path; realpath gives one with links resolved, and fails when
    // the path does not exist.
    if (!realpath(path, resolved)) return false;
    const std::string full = resolved;
    std::string folder = full;
    struct stat st {};
    if (stat(resolved, &st) == 0 && !S_ISDIR(st.st_mode)) {
        const size_t slash = folder.rfind('/');
        // For a file directly in the root, such as "/notes.txt", the last slash is at 0 and
        // cutting there would leave an empty folder name.
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    // With --print-reply, dbus-send waits for the answer, so its exit status tells whether the
    // file manager took the request. It splits arrays at commas, but FileUriOfPath writes a comma
    // as %2C, so a name containing one stays a single item.
    const std::vector<std::string> showItems = {"dbus-send",
                                                "--session",
                                                "--print-reply",
                                                "--dest=org.freedesktop.FileManager1",
                                                "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1.ShowItems",
                                                "array:string:" + FileUriOfPath(full),
                                                "string:"};
    const std::vector<std::string> openFolder = {"xdg-open", folder};
    {
        std::lock_guard<std::mutex> g(gRecorderLock);
        if (gRecorder) {
            gRecorder->push_back(showItems);
            return true;
        }
    }
    // The file manager may take its time to come up; the program does not wait for it.
    std::thread([showItems, openFolder] {
        // Both commands run in turn on this thread, as the second depends on the result of the
        // first.
        if (RunCommand(showItems) != 0) RunCommand(openFolder);
    }).detach();
    return true;
}
