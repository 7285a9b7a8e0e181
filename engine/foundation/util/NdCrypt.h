#pragma once
// The data scrambler: ten process-wide entries that scramble or unscramble in
// place, by XOR with a keystream (bytes) or fixed masks (doubles). Every
// entry does nothing until enableEncryption() switches the table on; that
// switch cannot be undone. Every routine is its own inverse.
//
// This is obfuscation of shipped data, not protection: nothing secret may
// rely on it.

#include <atomic>
#include <cstdint>

namespace ndCrypt {

using UcharRoutine = void (*)(unsigned char* bytes, std::uint32_t length, std::uint32_t seed);
using DoubleRoutine = void (*)(double* values, std::uint32_t count);
using Double2Routine = void (*)(double* first, double* second, std::uint32_t count);
using Double3Routine = void (*)(double* x, double* y, double* z, std::uint32_t count);

// One table entry: called like the function it holds. Atomic so that a
// switch while other threads call through it is no data race.
template <typename Routine> class Entry {
public:
  constexpr explicit Entry(Routine initial) : m_routine(initial) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  template <typename... Args> void operator()(Args... args) const {
    m_routine.load(std::memory_order_acquire)(args...);
  }
  void set(Routine routine) { m_routine.store(routine, std::memory_order_release); }
  Routine get() const { return m_routine.load(std::memory_order_acquire); }

private:
  std::atomic<Routine> m_routine;
};

extern Entry<UcharRoutine> encryptUCHAR_P;
extern Entry<UcharRoutine> decryptUCHAR_P;
extern Entry<UcharRoutine> _encryptUCHAR_P;
extern Entry<UcharRoutine> _decryptUCHAR_P;
extern Entry<DoubleRoutine> encryptDOUBLE_P;
extern Entry<DoubleRoutine> decryptDOUBLE_P;
extern Entry<Double2Routine> encryptDOUBLE_2P;
extern Entry<Double2Routine> decryptDOUBLE_2P;
extern Entry<Double3Routine> encryptDOUBLE_3P;
extern Entry<Double3Routine> decryptDOUBLE_3P;

// Puts the working routines into the ten entries. Calling it again changes
// nothing.
void enableEncryption();

// The working routines; users call through the entries above.
void encryptUCHAR_P_impl(unsigned char* bytes, std::uint32_t length, std::uint32_t seed);
void decryptUCHAR_P_impl(unsigned char* bytes, std::uint32_t length, std::uint32_t seed);
void _encryptUCHAR_P_impl(unsigned char* bytes, std::uint32_t length, std::uint32_t seed);
void _decryptUCHAR_P_impl(unsigned char* bytes, std::uint32_t length, std::uint32_t seed);
void encryptDOUBLE_P_impl(double* values, std::uint32_t count);
void decryptDOUBLE_P_impl(double* values, std::uint32_t count);
void encryptDOUBLE_2P_impl(double* first, double* second, std::uint32_t count);
void decryptDOUBLE_2P_impl(double* first, double* second, std::uint32_t count);
void encryptDOUBLE_3P_impl(double* x, double* y, double* z, std::uint32_t count);
void decryptDOUBLE_3P_impl(double* x, double* y, double* z, std::uint32_t count);

constexpr std::uint64_t kFirstDoubleMask = 0x2c41d937a06b85e2ull;
constexpr std::uint64_t kSecondDoubleMask = 0x7e93052bc16da4f8ull;

} // namespace ndCrypt
