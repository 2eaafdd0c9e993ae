/*
 * Maps one page of the register file per Window and unmaps it when the Window is destroyed; the
 * words are volatile, so every read and write goes to the shared mapping.
 */
#include "registers.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace fpgasim {

namespace {
constexpr size_t pageSize = 4096;
}

Window::Window(int memFd, uint32_t address)
{
    void* base = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_SHARED, memFd, address);
    if (base == MAP_FAILED)
        throw std::runtime_error("cannot map the register page at " + std::to_string(address));
    words = static_cast<volatile uint32_t*>(base);
}

Window::~Window()
{
    munmap(const_cast<uint32_t*>(words), pageSize);
}

void Window::writeFloat(unsigned word, float value)
{
    uint32_t bits;
    // The register receives the float's bit pattern, not a value converted to an integer.
    std::memcpy(&bits, &value, sizeof bits);
    words[word] = bits;
}

} // namespace fpgasim
