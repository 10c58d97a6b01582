// SPDX-License-Identifier: MIT
// The textutil program's side of the HTML module: loads it on the first HTML page or web
// archive, from the folder the program itself lies in (as the kernel reports it, whatever the
// current folder or environment), and calls its entry point.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "converter/MarkupReaders.h"

namespace pkw::converter {
namespace {

struct HtmlModule {
    PkwHtmlModuleConvert convert = nullptr;
    std::string error;  // why it could not be loaded
};

// The module's full path: the program's own folder, from /proc/self/exe (symbolic links
// resolved), never a search path.
std::optional<std::string> modulePath(std::string &error)
{
    char program[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof program) {
        error = "cannot find the program's own folder (/proc/self/exe)";
        return std::nullopt;
    }
    std::string path(program, static_cast<size_t>(length));
    size_t slash = path.find_last_of('/');
    if (path.front() != '/' || slash == std::string::npos) {
        error = "cannot find the program's own folder (/proc/self/exe)";
        return std::nullopt;
    }
    path.resize(slash + 1);
    path += kHtmlModuleFileName;
    return path;
}

HtmlModule loadHtmlModule()
{
    HtmlModule module;
    auto path = modulePath(module.error);
    if (!path)
        return module;
    // Kept loaded until the process ends: libxml2 and ICU are not made to be unloaded.
    void *handle = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *reason = dlerror();
        module.error = std::string("HTML module could not be loaded: ") +
                       (reason != nullptr ? reason : path->c_str());
        return module;
    }
    module.convert = reinterpret_cast<PkwHtmlModuleConvert>(dlsym(handle, PKW_HTML_MODULE_ENTRY));
    if (module.convert == nullptr)
        module.error = "HTML module " + *path + " has no entry point " PKW_HTML_MODULE_ENTRY;
    return module;
}

// Takes the module's text and reasons into a Conversion; never lets an exception through.
int takeText(void *receiver, const char *bytes, size_t size)
{
    try {
        static_cast<Conversion *>(receiver)->text.emplace(bytes, size);
        return 1;
    } catch (...) {
        return 0;
    }
}

int takeError(void *receiver, const char *bytes, size_t size)
{
    try {
        static_cast<Conversion *>(receiver)->error.assign(bytes, size);
        return 1;
    } catch (...) {
        return 0;
    }
}

// The reader of a page held whole in memory.
long nothingMore(void *, char *, size_t)
{
    return 0;
}

// The module, loaded on the first call.
Conversion convertWithModule(DocumentFormat format, std::string_view bytes, PageRead read,
                             void *source)
{
    static const HtmlModule module = loadHtmlModule();
    if (module.convert == nullptr)
        return Conversion{std::nullopt, module.error};
    Conversion conversion;
    if (module.convert(static_cast<int>(format), bytes.data(), bytes.size(), read, source, takeText,
                       takeError, &conversion) != 1) {
        conversion.text.reset();
        if (conversion.error.empty())
            conversion.error = "the HTML reader failed";
    }
    return conversion;
}

}  // namespace

Conversion convertMarkupDocument(DocumentFormat format, std::string_view bytes)
{
    return convertWithModule(format, bytes, /*read=*/nullptr, /*source=*/nullptr);
}

Conversion convertHTMLPage(const PageSource &page)
{
    // Pulled even when the page is all in memory, so that it is read as convertHTMLPageToText
    // reads it in process.
    return convertWithModule(DocumentFormat::HTML, page.head,
                             page.read != nullptr ? page.read : nothingMore, page.context);
}

}  // namespace pkw::converter
