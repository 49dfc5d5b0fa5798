// Reads a program's resources as the shell and inventory tools do: its version information, its
// manifest and its icon.
//   read_resources.exe PROGRAM FOLDER
// Prints one "name: value" line each, then the manifest; writes each image of the first icon group
// to FOLDER\icon-<width>.png, as stored. Exit code 1 where a resource is missing.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text, int length = -1) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    if (length < 0 && !result.empty())
        result.pop_back();  // the terminating zero
    return result;
}

std::wstring wide(const char* text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring result(size_t(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, result.data(), size);
    result.pop_back();
    return result;
}

bool printVersion(const std::wstring& program) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<char> block(size);
    if (!size || !GetFileVersionInfoW(program.c_str(), 0, size, block.data())) {
        std::printf("version information: none (error %lu)\n", GetLastError());
        return false;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        std::printf("fixed file version: %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        std::printf("fixed product version: %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                    LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                    LOWORD(fixed->dwProductVersionLS));
        std::printf("file type: %s\n", fixed->dwFileType == VFT_APP ? "application" : "other");
    }
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < sizeof *translation) {
        std::printf("translation: none\n");
        return false;
    }
    std::printf("translation: %04x %u\n", translation->language, translation->codePage);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"LegalCopyright", L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t path[128];
        swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
        wchar_t* value = nullptr;
        if (VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) && value)
            std::printf("%s: %s\n", utf8(name).c_str(), utf8(value).c_str());
        else
            std::printf("%s: none\n", utf8(name).c_str());
    }
    return true;
}

bool printManifest(HMODULE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    if (!found) {
        std::printf("manifest: none\n");
        return false;
    }
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    std::printf("manifest:\n%.*s\n", int(SizeofResource(module, found)), text);
    return true;
}

#pragma pack(push, 2)
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct Group {
    WORD reserved, type, count;
    GroupEntry entries[1];
};
#pragma pack(pop)

BOOL CALLBACK firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    *reinterpret_cast<LPWSTR*>(found) = name;  // numeric names only: the tool's is 1
    return FALSE;
}

bool writeIcons(HMODULE module, const std::string& folder) {
    LPWSTR name = nullptr;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14), firstName, reinterpret_cast<LONG_PTR>(&name));  // RT_GROUP_ICON
    HRSRC groupResource = name ? FindResourceW(module, name, MAKEINTRESOURCEW(14)) : nullptr;
    if (!groupResource) {
        std::printf("icon: none\n");
        return false;
    }
    const auto* group = static_cast<const Group*>(LockResource(LoadResource(module, groupResource)));
    bool complete = true;
    for (WORD i = 0; i < group->count; ++i) {
        const GroupEntry& entry = group->entries[i];
        const unsigned width = entry.width ? entry.width : 256;
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));  // RT_ICON
        if (!image) {
            std::printf("icon %ux%u: no image %u\n", width, entry.height ? entry.height : 256, entry.id);
            complete = false;
            continue;
        }
        std::printf("icon: %ux%u\n", width, entry.height ? entry.height : 256u);
        const std::string path = folder + "\\icon-" + std::to_string(width) + ".png";
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(LockResource(LoadResource(module, image)), 1, SizeofResource(module, image), file);
            std::fclose(file);
        } else {
            complete = false;
        }
    }
    return complete;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_resources.exe PROGRAM FOLDER\n");
        return 2;
    }
    const std::wstring program = wide(argv[1]);
    bool complete = printVersion(program);
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::printf("FAILED: %s cannot be loaded as data (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    complete = printManifest(module) && complete;
    complete = writeIcons(module, argv[2]) && complete;
    FreeLibrary(module);
    return complete ? 0 : 1;
}
