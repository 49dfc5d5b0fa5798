#include "win32/systemd/unit_files/unit_folders.h"

#include "win32/systemd/unit_files/unit_file.h"
#include "win32/systemd/unit_files/unit_name.h"

#include <algorithm>
#include <filesystem>


namespace win32::systemd::unit_files {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view dropInSuffix = ".d";
// The drop-ins for every service are in "service.d".
constexpr std::string_view allServices = "service";
// How many aliases systemd follows from a name to its file.
constexpr int maxAliasSteps = 8;
// The first block of the entries; each further one is larger. From 128 KiB on, a block is a
// mapping of its own, given back when the folders go.
constexpr std::size_t memoryBlock = 128 * 1024;

std::string_view baseName(std::string_view path) {
    return path.substr(path.rfind('/') + 1);
}

// "foo.service.d" or "service.d": drop-ins for services.
bool isDropInFolderName(std::string_view name) {
    if (!name.ends_with(dropInSuffix))
        return false;
    name.remove_suffix(dropInSuffix.size());
    return name == allServices || isServiceUnitName(name);
}

bool isInside(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// A link from `name` to `target` that systemd takes as an alias: another name of the same kind
// (an instance may name a template), of the same instance.
bool isValidAlias(std::string_view name, std::string_view target) {
    if (name == target || !isValidUnitName(target) || suffixOf(name) != suffixOf(target))
        return false;
    if (isInstanceName(name))
        return isTemplateName(target) || (isInstanceName(target) && instanceOf(name) == instanceOf(target));
    return isTemplateName(name) == isTemplateName(target) && !isInstanceName(target);
}

std::string normalFolder(const std::string& folder) {
    std::string normal = fs::path(folder).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    return normal;
}

} // namespace

UnitFolders::UnitFolders(std::vector<std::string> directories) : UnitFolders(localFolderTree(std::move(directories))) {}

UnitFolders::UnitFolders(std::shared_ptr<const FolderTree> tree)
    : memory_(std::make_unique<std::pmr::monotonic_buffer_resource>(memoryBlock)), tree_(std::move(tree)),
      directories_(tree_->directories()) {
    for (std::size_t rank = 0; rank < directories_.size(); ++rank) {
        searchPath_.push_back(normalFolder(directories_[rank]));
        const std::optional<std::string> resolved = tree_->canonical(rank);
        if (resolved && std::find(searchPath_.begin(), searchPath_.end(), *resolved) == searchPath_.end())
            searchPath_.push_back(*resolved);
    }
    for (std::size_t rank = 0; rank < directories_.size(); ++rank)
        scan(rank);
    findAliases();
}

void UnitFolders::scan(std::size_t rank) {
    const std::string& folder = directories_[rank];
    using Type = FolderTree::Type;
    tree_->list(rank, [&](std::string_view listed, Type type) {
        const std::string name(listed);
        switch (type) {
        case Type::Directory:
            if (isDropInFolderName(name))
                dropIns_[name.substr(0, name.size() - dropInSuffix.size())].push_back({rank, folder + "/" + name});
            break;
        case Type::Link:
            if (isServiceUnitName(name))
                addLink(rank, name);
            else if (isDropInFolderName(name) && tree_->isDirectory(rank, name))
                dropIns_[name.substr(0, name.size() - dropInSuffix.size())].push_back({rank, folder + "/" + name});
            break;
        case Type::Regular:
            if (isServiceUnitName(name))
                addEntry(name, Entry{rank, {}, true});  // an earlier folder's keeps it
            break;
        case Type::Other:
            break;  // a FIFO, a device node or a socket in a unit folder is no unit to systemd
        }
    });
}

void UnitFolders::addEntry(std::string_view name, Entry entry) {
    if (!entries_.contains(name))
        entries_.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(std::move(entry)));
}

void UnitFolders::addLink(std::size_t rank, const std::string& name) {
    if (entries_.contains(name))
        return;  // an earlier folder has it
    const std::string& folder = directories_[rank];
    const std::string target = tree_->linkTarget(rank, name);
    if (target.empty()) {
        refusedLinks_.insert(name);
        return;
    }
    const std::string resolved = tree_->chased(target.front() == '/' ? target : (fs::path(folder) / target).string());
    const bool inside = std::any_of(searchPath_.begin(), searchPath_.end(),
                                    [&](const std::string& unitFolder) { return isInside(resolved, unitFolder); });
    if (!inside) {
        // A linked unit file, or a mask: the unit keeps the link's name and reads through it.
        addEntry(name, Entry{rank, {}});
        return;
    }
    // Into the unit folders: an alias of the name it points to. systemd ignores one it refuses.
    const std::string_view aliased = baseName(resolved);
    if (isValidAlias(name, aliased))
        addEntry(name, Entry{rank, std::string(aliased)});
    else
        refusedLinks_.insert(name);
}

void UnitFolders::forEachServiceName(const std::function<void(std::string_view)>& each) const {
    for (const auto& [name, entry] : entries_)
        if (!isTemplateName(name))
            each(name);
    for (const std::string& name : refusedLinks_)
        if (!isTemplateName(name) && !entries_.contains(name))
            each(name);
}

UnitFolders::Found UnitFolders::fragmentOf(std::string_view name, const Entries::value_type*& fragment) const {
    std::string_view current = name;
    for (int step = 0; step < maxAliasSteps; ++step) {
        auto entry = entries_.find(current);
        if (entry == entries_.end()) {
            if (step == 0)
                return Found::NoEntry;
            if (!isInstanceName(current))
                return Found::Dangling;
            entry = entries_.find(templateOf(current));  // an alias of an instance of a template
            if (entry == entries_.end())
                return Found::Dangling;
        }
        if (entry->second.aliasOf.empty()) {
            fragment = &*entry;
            return Found::File;
        }
        current = entry->second.aliasOf;
    }
    return Found::Loop;
}

std::optional<UnitFolders::Unit> UnitFolders::load(std::string_view name, std::pmr::memory_resource* memory) const {
    const Entries::value_type* fragment = nullptr;
    Found found = fragmentOf(name, fragment);
    // An instance without a file of its own is made from its template.
    if ((found == Found::NoEntry || found == Found::Dangling) && isInstanceName(name))
        found = fragmentOf(templateOf(name), fragment);
    if (found != Found::File)
        return std::nullopt;
    const std::string_view file = fragment->first;
    std::pmr::string unitName(memory);
    if (isTemplateName(file))
        unitName = withInstance(file, instanceOf(name));
    else
        unitName = file;
    return Unit{std::move(unitName), file, fragment->second.rank, fragment->second.listedRegular};
}

void UnitFolders::findAliases() {
    for (const auto& [name, entry] : entries_) {
        if (entry.aliasOf.empty())
            continue;
        const Entries::value_type* fragment = nullptr;
        if (fragmentOf(name, fragment) != Found::File)
            continue;
        // systemd counts no alias of a masked unit, or of one whose file is gone.
        const auto& [file, found] = *fragment;
        const UnitFile::Kind kind = tree_->open(found.rank, file, found.listedRegular).kind();
        if (kind == UnitFile::Kind::Missing || kind == UnitFile::Kind::Masked)
            continue;
        const std::string unitName =
            isTemplateName(file) && isInstanceName(name) ? withInstance(file, instanceOf(name)) : std::string(file);
        aliases_[unitName].emplace_back(name);
    }
}

std::vector<std::string> UnitFolders::namesOf(const Unit& unit) const {
    std::vector<std::string> others;
    const auto& all = aliases_;
    const std::string_view own = unit.name;
    if (const auto found = all.find(own); found != all.end())
        others = found->second;
    if (isInstanceName(unit.name)) {
        // The aliases of its template, made instances of the same instance.
        if (const auto found = all.find(templateOf(unit.name)); found != all.end())
            for (const std::string& alias : found->second)
                if (isTemplateName(alias))
                    others.push_back(withInstance(alias, instanceOf(unit.name)));
    }
    std::erase(others, own);
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    others.insert(others.begin(), std::string(own));
    return others;
}

bool UnitFolders::mayHaveDropIns(const Unit& unit) const {
    if (dropIns_.empty())
        return false;
    const std::string_view own = unit.name;
    if (dropIns_.contains(allServices) || aliases_.contains(own) ||
        (isInstanceName(own) && aliases_.contains(templateOf(own))))
        return true;
    // The drop-ins of a name are those of the name, its template and the forms of its prefix cut
    // back at a dash ("foo-.service", "foo-@x.service"): all begin with a part of the prefix.
    const std::string_view prefix = prefixOf(own);
    for (const auto& [name, folders] : dropIns_) {
        if (suffixOf(name) != suffixOf(own))
            continue;
        const std::string_view theirs = name.find('@') == std::string::npos ? withoutSuffix(name)
                                                                             : std::string_view(name).substr(0, name.find('@'));
        if (theirs == prefix || (theirs.ends_with('-') && prefix.starts_with(theirs)))
            return true;
    }
    return false;
}

const std::vector<UnitFolders::DropInFolder>& UnitFolders::dropInFolders(std::string_view name) const {
    static const std::vector<DropInFolder> none;
    const auto found = dropIns_.find(name);
    return found == dropIns_.end() ? none : found->second;
}

} // namespace win32::systemd::unit_files
