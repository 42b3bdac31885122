#include "library_p.h"

#include "files_p.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

namespace pdtm {

Library &Library::instance()
{
    static Library library;
    return library;
}

std::shared_ptr<Box> Library::box(const std::string &realPath)
{
    std::shared_ptr<Box> &box = m_boxes[realPath];
    if (!box)
        box = std::make_shared<Box>(realPath);
    return box;
}

Index &Library::index(const std::string &realPath)
{
    std::unique_ptr<Index> &index = m_indexes[realPath];
    if (!index)
        index = std::make_unique<Index>(realPath);
    return *index;
}

void Library::forgetIndex(const std::string &realPath)
{
    m_indexes.erase(realPath);
}

DtmHandle Library::open(const std::shared_ptr<Box> &box)
{
    const DtmHandle h = m_nextHandle++;
    m_handles[h].box = box;
    return h;
}

Handle *Library::handle(DtmHandle h)
{
    const auto it = m_handles.find(h);
    return it == m_handles.end() ? nullptr : &it->second;
}

bool Library::close(DtmHandle h)
{
    const auto it = m_handles.find(h);
    if (it == m_handles.end())
        return false;
    const std::shared_ptr<Box> box = it->second.box;
    m_handles.erase(it);
    for (const auto &other : m_handles) {
        if (other.second.box == box)
            return true;
    }
    box->unload();
    return true;
}

ExtBoxInfo *Library::keep(std::unique_ptr<InfoBlock> block)
{
    ExtBoxInfo *info = &block->info;
    m_infos[info] = std::move(block);
    return info;
}

bool Library::dispose(ExtBoxInfo *info)
{
    return m_infos.erase(info) > 0;
}

DtmResult Library::forced(const char *function)
{
    if (m_forced.empty())
        return DTM_OK;
    const auto it = m_forced.find(function);
    if (it == m_forced.end())
        return DTM_OK;
    const DtmResult code = it->second.code;
    if (it->second.times > 0 && --it->second.times == 0)
        m_forced.erase(it);
    return code;
}

void Library::force(const char *function, DtmResult code, int times)
{
    if (times == 0)
        m_forced.erase(function);
    else
        m_forced[function] = Forced{code, times};
}

void Library::clearForced()
{
    m_forced.clear();
}

std::string builtinFolder()
{
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Applications/dtm";
}

void prepareFolder(const char *path)
{
    if (std::strncmp(path, "F0:", 3) == 0)
        makeFolders(builtinFolder());
}

DtmResult resolveName(const char *path, std::string &named)
{
    // Callers build paths in 256-byte buffers: a longer one is refused, never cut.
    if (!path)
        return DTM_ERR_PARAM;
    const size_t length = strnlen(path, 256);
    if (length == 0 || length >= 256)
        return DTM_ERR_PARAM;
    std::string p(path, length);
    if (p.compare(0, 3, "F0:") == 0)
        p = builtinFolder() + "/" + p.substr(3);
    // Walks call this for every step: the folder's canonical form is looked up once. Only
    // absolute names are kept: a relative one means another file after a change of folder.
    static std::map<std::string, std::string> canonical;
    const bool absolute = p[0] == '/';
    const auto known = absolute ? canonical.find(p) : canonical.end();
    if (known != canonical.end()) {
        named = known->second;
        return DTM_OK;
    }
    const std::string base = baseNameOf(p);
    if (base.empty() || base == "." || base == "..")
        return DTM_ERR_PARAM;
    char folder[PATH_MAX];
    const bool resolved = ::realpath(folderOf(p).c_str(), folder) != nullptr;
    std::string result = p;
    if (resolved)
        result = std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + base;
    if (result.size() >= PATH_MAX)
        return DTM_ERR_PARAM;
    if (absolute && resolved && canonical.size() < 4096)
        canonical.emplace(p, result);
    named = result;
    return DTM_OK;
}

DtmResult resolvePath(const char *path, std::string &real, std::string *named)
{
    // The final name is looked at on every call, never cached: a link may come or go.
    std::string own;
    if (const DtmResult r = resolveName(path, own))
        return r;
    real = followLink(own);
    if (named)
        *named = std::move(own);
    return DTM_OK;
}

} // namespace pdtm
