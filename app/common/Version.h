#pragma once
// A four-part version number (major, minor, patch, build), compared from the
// most significant part.

class Version {
public:
  Version() = default;
  Version(int major, int minor, int patch, int build) : m_parts{major, minor, patch, build} {}

  // Part 0 to 3; any other index reads 0 and writes nothing.
  int get(int index) const;
  void set(int index, int value);

  // 0 when equal; otherwise ±(i + 1) for the first part i that differs,
  // negative when this version is the smaller.
  int compare(const Version& other) const;

private:
  int m_parts[4] = {0, 0, 0, 0};
};

bool operator<(const Version& a, const Version& b);
