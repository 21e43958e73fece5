// The plug-in as a file: a bundle whose Info.plist leads the audio server to
// the factory, and a library that exports nothing but that factory and
// imports no allocator.
#include "PlugInHost.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace drivertest {
namespace {

// Both sets stay empty when the file can't be opened, is too short or isn't 64-bit ELF, so a
// caller must check for content before trusting a missing name.
struct DynamicSymbols {
    std::set<std::string> defined;   // global or weak, with a section
    std::set<std::string> undefined; // imported
};

// Reads the dynamic symbol table of a 64-bit ELF shared library.
DynamicSymbols readDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    DynamicSymbols out;
    if (file.size() < sizeof(Elf64_Ehdr)) return out;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return out;
    // Copies out the header of one section. An index whose header would run past the end of the
    // file gives a zeroed one, whose type is SHT_NULL, so the loop below skips it.
    auto section = [&](size_t index) {
        Elf64_Shdr s{};
        const size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof s <= file.size()) std::memcpy(&s, file.data() + at, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link holds the section index of the string table its names point
        // into.
        const Elf64_Shdr strtab = section(symtab.sh_link);
        for (size_t at = symtab.sh_offset; at + sizeof(Elf64_Sym) <= symtab.sh_offset + symtab.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            // Copied rather than cast, because a char buffer promises no alignment for Elf64_Sym.
            std::memcpy(&sym, file.data() + at, sizeof sym);
            // Nameless entries, among them the reserved first one, say nothing about imports or
            // exports.
            if (sym.st_name == 0) continue;
            const std::string name(file.data() + strtab.sh_offset + sym.st_name);
            // Undefined symbols count as imports whatever their binding. Defined ones must be
            // global or weak, which leaves out locals, and must not be absolute, which leaves out
            // markers that belong to no section.
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF) out.undefined.insert(name);
            else if ((bind == STB_GLOBAL || bind == STB_WEAK) && sym.st_shndx != SHN_ABS) out.defined.insert(name);
        }
    }
    return out;
}

TEST(Bundle, TheLibraryExportsOnlyTheFactoryAndImportsNoAllocator) {
    const DynamicSymbols symbols = readDynamicSymbols(QUENDALMIC_LIBRARY);
    // Compares the whole set, so one extra visible symbol fails the test just as a missing factory
    // does.
    EXPECT_EQ(symbols.defined, std::set<std::string>{"QuendalMic_Create"});
    // With no imports read, the loop below would pass without comparing anything.
    ASSERT_FALSE(symbols.undefined.empty());
    // The _Zn names are the mangled operators: _Znwm is operator new(unsigned long), _Znam the
    // array form, and the last two the aligned and nothrow forms.
    for (const char* allocator : {"malloc", "calloc", "realloc", "aligned_alloc", "posix_memalign", "_Znwm", "_Znam",
                                  "_ZnwmSt11align_val_t", "_ZnwmRKSt9nothrow_t"}) {
        // Drops a version suffix, so "malloc@V" compares as "malloc". Without an '@', find returns
        // npos and the whole name is compared.
        for (const std::string& name : symbols.undefined) EXPECT_NE(name.substr(0, name.find('@')), allocator);
    }
}

// The value element that follows <key>name</key> in a plist dictionary.
pugi::xml_node valueOf(pugi::xml_node dict, const char* key) {
    // Only direct children are visited, so a key of the same name inside a nested dictionary
    // doesn't match. The value is simply the next node, since pugixml by default drops comments
    // and whitespace-only text.
    for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key"))
        if (std::string(k.text().get()) == key) return k.next_sibling();
    // A null node gives empty text and further null nodes, so lookups can be chained and a missing
    // key shows up as an empty string at the end.
    return {};
}

TEST(Bundle, InfoPlistMapsThePlugInTypeToTheFactory) {
    const std::filesystem::path bundle = QUENDALMIC_BUNDLE;
    EXPECT_EQ(bundle.filename(), "QuendalMic.driver");
    pugi::xml_document plist;
    ASSERT_TRUE(plist.load_file((bundle / "Contents" / "Info.plist").c_str()));
    const pugi::xml_node dict = plist.child("plist").child("dict");
    ASSERT_TRUE(dict);

    EXPECT_STREQ(valueOf(dict, "CFBundleIdentifier").text().get(), "gg.varn.quendal.mic");
    const std::string executable = valueOf(dict, "CFBundleExecutable").text().get();
    ASSERT_FALSE(executable.empty());

    // type UUID → factory UUIDs → factory function name
    const pugi::xml_node factoryIDs = valueOf(valueOf(dict, "CFPlugInTypes"), "443ABAB8-E7B3-491A-B985-BEB9187030DB");
    // A missing type entry gives a null node, whose name is empty, and fails here.
    ASSERT_STREQ(factoryIDs.name(), "array");
    const std::string factoryID = factoryIDs.child("string").text().get();
    ASSERT_FALSE(factoryID.empty());
    // The UUID just read is the key for this lookup, so the test follows the plist's own link and
    // fails if the two dictionaries disagree.
    const std::string function = valueOf(valueOf(dict, "CFPlugInFactories"), factoryID.c_str()).text().get();
    EXPECT_EQ(function, "QuendalMic_Create");

    // The bundle's executable is the built library, and the factory resolves.
    const std::filesystem::path binary = bundle / "Contents" / "MacOS" / executable;
    ASSERT_TRUE(std::filesystem::exists(binary));
    EXPECT_EQ(std::filesystem::file_size(binary), std::filesystem::file_size(QUENDALMIC_LIBRARY));
    // Expects the name taken from the plist, which ties the Info.plist entry to a symbol the
    // bundled binary really exports.
    EXPECT_EQ(readDynamicSymbols(binary.string()).defined, std::set<std::string>{function});
}

} // namespace
} // namespace drivertest
