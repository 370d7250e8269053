// FailureSymbols.cpp - which functions the failing allocation's stack runs
// through, read from the modules' own symbol tables.
//
// Kept apart from the allocators: the containers used here would otherwise
// be compiled against the replaced operator delete.
#include "FailingAllocator.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace failalloc {

namespace {

struct CSymbol {
    uint64_t nStart;
    uint64_t cbSize;
    std::string name;
};

// The function symbols of a shared object's .symtab (which, unlike the
// dynamic table, holds the hidden functions too); empty when it has none.
std::vector<CSymbol> ReadFunctionSymbols(const char* pszPath) {
    std::vector<CSymbol> symbols;
    std::ifstream file(pszPath, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr)) return symbols;
    const auto* pHeader = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    if (std::memcmp(pHeader->e_ident, ELFMAG, SELFMAG) != 0 || pHeader->e_ident[EI_CLASS] != ELFCLASS64) return symbols;
    if (pHeader->e_shoff + uint64_t(pHeader->e_shnum) * sizeof(Elf64_Shdr) > image.size()) return symbols;
    const auto* rgSections = reinterpret_cast<const Elf64_Shdr*>(image.data() + pHeader->e_shoff);
    for (int i = 0; i < pHeader->e_shnum; ++i) {
        const Elf64_Shdr& table = rgSections[i];
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= pHeader->e_shnum) continue;
        const Elf64_Shdr& strings = rgSections[table.sh_link];
        if (table.sh_offset + table.sh_size > image.size() || strings.sh_offset + strings.sh_size > image.size())
            continue;
        const auto* rgSymbols = reinterpret_cast<const Elf64_Sym*>(image.data() + table.sh_offset);
        for (size_t k = 0; k < table.sh_size / sizeof(Elf64_Sym); ++k) {
            const Elf64_Sym& sym = rgSymbols[k];
            if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_name >= strings.sh_size) continue;
            symbols.push_back({sym.st_value, sym.st_size, image.data() + strings.sh_offset + sym.st_name});
        }
    }
    return symbols;
}

}  // namespace

bool FailedInside(const char* pszName) {
    static std::map<std::string, std::vector<CSymbol>> s_modules;
    void* const* rgFrames = nullptr;
    int cFrames = FailureFrames(&rgFrames);
    for (int i = 0; i < cFrames; ++i) {
        Dl_info info;
        if (!dladdr(rgFrames[i], &info) || !info.dli_fname) continue;
        auto it = s_modules.find(info.dli_fname);
        if (it == s_modules.end()) it = s_modules.emplace(info.dli_fname, ReadFunctionSymbols(info.dli_fname)).first;
        // A return address: the call itself is the byte before it.
        uint64_t nOffset = static_cast<uint64_t>(static_cast<const char*>(rgFrames[i]) -
                                                 static_cast<const char*>(info.dli_fbase)) - 1;
        for (const CSymbol& sym : it->second) {
            if (nOffset >= sym.nStart && nOffset < sym.nStart + sym.cbSize && sym.name.find(pszName) != std::string::npos)
                return true;
        }
    }
    return false;
}

}  // namespace failalloc
