// The configuration file Tervale.cfg: section lines "[name]" matched
// exactly, key lines matched by prefix (the value is everything after the
// key and the one character that follows it), a section ending at the next
// non-empty line holding both "[" and "]". Reads take the file's lines as
// last read while the file is unchanged (same size and modification time,
// that time well before the read); writes read it afresh, rewrite it in
// place and never create it. When the file cannot be read, the registry
// stands in.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/library.h"
#include "hcyplat/registry.h"

namespace {

struct ConfigLines {
    std::vector<std::string> lines;
    bool crlf = true;  // line end the file uses; CR LF while it has none
};

bool ReadConfigFile(const std::string& path, ConfigLines& out) {
    out.lines.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::string line;
    bool sawLineEnd = false;
    bool sawCr = false;
    while (std::getline(file, line)) {
        if (!file.eof()) {
            sawLineEnd = true;
            if (!line.empty() && line.back() == '\r') sawCr = true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.lines.push_back(line);
    }
    out.crlf = sawLineEnd ? sawCr : true;
    return true;
}

// The lines of the file as last read, and what the file was like then.
struct CachedConfig {
    std::string path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool trusted = false;  // changed well before the read: a later change shows
    ConfigLines config;
};

std::mutex g_cacheMutex;  // leaf lock
CachedConfig g_cache;

// A file changed again within the file system's time granularity [s] would
// keep its modification time: the lines of a file changed this recently
// are not kept.
constexpr auto kTimeGranularity = std::chrono::seconds(2);

// Runs `use` on the file's lines (under the cache's lock); false when the
// file cannot be read.
template <class Use>
bool WithConfigFile(const std::string& path, Use&& use) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    const std::uintmax_t size = error ? 0 : std::filesystem::file_size(path, error);
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (error || !g_cache.trusted || g_cache.path != path || g_cache.size != size ||
        g_cache.modified != modified) {
        const auto readAt = std::filesystem::file_time_type::clock::now();
        g_cache.trusted = false;
        if (!ReadConfigFile(path, g_cache.config)) return false;
        g_cache.path = path;
        g_cache.size = size;
        g_cache.modified = modified;
        g_cache.trusted = !error && modified < readAt - kTimeGranularity;
    }
    use(static_cast<const ConfigLines&>(g_cache.config));
    return true;
}

void ForgetConfigFile() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.trusted = false;
}

bool WriteConfigFile(const std::string& path, const ConfigLines& in) {
    // Opens the existing file only: a missing file is not created.
    {
        std::ifstream probe(path);
        if (!probe) return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!file) return false;
    const char* end = in.crlf ? "\r\n" : "\n";
    for (const auto& line : in.lines) file << line << end;
    return static_cast<bool>(file.flush());
}

bool IsSectionEnd(const std::string& line) {
    return !line.empty() && line.find('[') != std::string::npos &&
           line.find(']') != std::string::npos;
}

// A section line matches with any carriage returns it still ends in (a
// last line without a line end keeps them all), so that a key written after
// it is found there again and not in a second section of the same name.
int FindConfigSection(const char* section, const std::vector<std::string>& lines) {
    const std::string wanted = std::string("[") + section + "]";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line(lines[i]);
        const std::size_t end = line.find_last_not_of('\r');
        if (end != std::string_view::npos && line.substr(0, end + 1) == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

// Index of the first key line of the section that begins with the key, or
// the section index itself when there is none.
int FindConfigKey(int sectionIndex, const char* key, const std::vector<std::string>& lines) {
    const std::string k = key;
    for (std::size_t i = static_cast<std::size_t>(sectionIndex) + 1; i < lines.size(); ++i) {
        if (IsSectionEnd(lines[i])) break;
        if (lines[i].compare(0, k.size(), k) == 0 && lines[i].size() >= k.size())
            return static_cast<int>(i);
    }
    return sectionIndex;
}

// The C library's decimal conversion, without its overflow: the value is
// clamped to the int range.
int TextToInt(const std::string& text) {
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The value of a key, or false when the section or key is missing.
bool LookUp(const ConfigLines& config, const char* section, const char* key, std::string& value) {
    const int s = FindConfigSection(section, config.lines);
    if (s < 0) return false;
    const int k = FindConfigKey(s, key, config.lines);
    if (k == s) return false;
    const std::string& line = config.lines[static_cast<std::size_t>(k)];
    const std::size_t skip = std::char_traits<char>::length(key) + 1;
    value = line.size() > skip ? line.substr(skip) : std::string();
    return true;
}

bool Store(ConfigLines& config, const char* section, const char* key, const std::string& keyLine) {
    const int s = FindConfigSection(section, config.lines);
    if (s < 0) {
        config.lines.emplace_back();
        config.lines.push_back(std::string("[") + section + "]");
        config.lines.push_back(keyLine);
        return true;
    }
    const int k = FindConfigKey(s, key, config.lines);
    if (k != s)
        config.lines[static_cast<std::size_t>(k)] = keyLine;
    else
        config.lines.insert(config.lines.begin() + s + 1, keyLine);
    return true;
}

}  // namespace

namespace hcy {

std::string CLibrary::ConfigFilePath() {
    // The folder comes from the registry only, never from the file.
    const std::string folder = plat::RegGetString("ConfigFile", "Path", "");
    if (folder.empty()) return m_strConfigFile;
    if (folder.back() == '/') return folder + m_strConfigFile;
    return folder + "/" + m_strConfigFile;
}

int CLibrary::GetProfileInt(const char* section, const char* key, int defaultValue) {
    if (!section || !key) return defaultValue;
    std::string value;
    bool found = false;
    if (!WithConfigFile(ConfigFilePath(), [&](const ConfigLines& config) {
            found = LookUp(config, section, key, value);
        }))
        return plat::RegGetInt(section, key, defaultValue);
    return found ? TextToInt(value) : defaultValue;
}

std::string CLibrary::GetProfileString(const char* section, const char* key,
                                       const char* defaultValue) {
    const std::string fallback = defaultValue ? defaultValue : "";
    if (!section || !key) return fallback;
    std::string value;
    bool found = false;
    if (!WithConfigFile(ConfigFilePath(), [&](const ConfigLines& config) {
            found = LookUp(config, section, key, value);
        }))
        return plat::RegGetString(section, key, fallback.c_str());
    return found ? value : fallback;
}

plat::BOOL CLibrary::WriteProfileInt(const char* section, const char* key, int value) {
    if (!section || !key) return 0;
    const std::string path = ConfigFilePath();
    ConfigLines config;
    if (!ReadConfigFile(path, config)) return plat::RegWriteInt(section, key, value) ? 1 : 0;
    Store(config, section, key, std::string(key) + "=" + std::to_string(value));
    ForgetConfigFile();
    return WriteConfigFile(path, config) ? 1 : 0;
}

plat::BOOL CLibrary::WriteProfileString(const char* section, const char* key, const char* value) {
    if (!section || !key) return 0;
    const std::string path = ConfigFilePath();
    const std::string text = value ? value : "(null)";
    ConfigLines config;
    if (!ReadConfigFile(path, config))
        return plat::RegWriteString(section, key, text.c_str()) ? 1 : 0;
    Store(config, section, key, std::string(key) + "=" + text);
    ForgetConfigFile();
    return WriteConfigFile(path, config) ? 1 : 0;
}

}  // namespace hcy
