/*
 * Compares versions part by part; the result's size tells which part decided.
 */
#include "app/common/Version.h"

int Version::get(int index) const { return index >= 0 && index < 4 ? m_parts[index] : 0; }

void Version::set(int index, int value) {
  if (index >= 0 && index < 4)
    m_parts[index] = value;
}

int Version::compare(const Version& other) const {
  for (int i = 0; i < 4; ++i) {
    if (m_parts[i] < other.m_parts[i])
      return -(i + 1);
    if (m_parts[i] > other.m_parts[i])
      return i + 1;
  }
  return 0;
}

bool operator<(const Version& a, const Version& b) { return a.compare(b) < 0; }
