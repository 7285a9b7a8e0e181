#pragma once
// Per-pixel component accessors over one storage format. A storage is a view
// on a single pixel: walkers point the cursor at a pixel's first byte and then
// read or write its components. Used by format conversion and codec bridges;
// bulk pixel work goes to the bytes directly.

#include <cstdint>

class PixelStorage {
public:
  PixelStorage(unsigned bytesPerPixel, unsigned componentCount)
      : m_bytesPerPixel(bytesPerPixel), m_componentCount(componentCount) {}
  virtual ~PixelStorage() = default;

  // Wider writes end in a byte write carrying the top 8 bits.
  virtual void set_component(unsigned index, float value);
  virtual void set_component(unsigned index, unsigned int value);
  virtual void set_component(unsigned index, unsigned short value);
  virtual void set_component(unsigned index, unsigned char value) = 0;

  virtual void get_component(unsigned index, float& value);
  virtual void get_component(unsigned index, unsigned int& value);
  virtual void get_component(unsigned index, unsigned short& value);
  virtual void get_component(unsigned index, unsigned char& value) = 0;

  virtual void set_components(unsigned first, float* values, unsigned count);
  virtual void set_components(unsigned first, unsigned int* values, unsigned count);
  virtual void set_components(unsigned first, unsigned short* values, unsigned count);
  virtual void set_components(unsigned first, unsigned char* values, unsigned count);

  virtual void get_components(unsigned first, float* values, unsigned count);
  virtual void get_components(unsigned first, unsigned int* values, unsigned count);
  virtual void get_components(unsigned first, unsigned short* values, unsigned count);
  virtual void get_components(unsigned first, unsigned char* values, unsigned count);

  unsigned bytesPerPixel() const { return m_bytesPerPixel; }
  unsigned componentCount() const { return m_componentCount; }
  unsigned char* cursor() const { return m_cursor; }
  void setCursor(unsigned char* pixel) { m_cursor = pixel; }

protected:
  unsigned m_bytesPerPixel;
  unsigned m_componentCount;
  unsigned char* m_cursor = nullptr;
};

// One byte per pixel; the component index is ignored.
class Storage8 : public PixelStorage {
public:
  Storage8() : PixelStorage(1, 1) {}
  using PixelStorage::get_component;
  using PixelStorage::set_component;
  void set_component(unsigned index, unsigned char value) override;
  void get_component(unsigned index, unsigned char& value) override;
};

// One 16-bit word in machine byte order: red 15-11, green 10-5, blue 4-0.
class StorageI565 : public PixelStorage {
public:
  StorageI565() : PixelStorage(2, 3) {}
  using PixelStorage::get_component;
  using PixelStorage::set_component;
  void set_component(unsigned index, unsigned char value) override;
  void get_component(unsigned index, unsigned char& value) override;
};

// Bytes R, G, B.
class StorageI888 : public PixelStorage {
public:
  StorageI888() : PixelStorage(3, 3) {}
  using PixelStorage::get_component;
  using PixelStorage::set_component;
  void set_component(unsigned index, unsigned char value) override;
  void get_component(unsigned index, unsigned char& value) override;
};

// Bytes R, G, B, A.
class StorageI8888 : public PixelStorage {
public:
  StorageI8888() : PixelStorage(4, 4) {}
  using PixelStorage::get_component;
  using PixelStorage::set_component;
  void set_component(unsigned index, unsigned char value) override;
  void get_component(unsigned index, unsigned char& value) override;
};

// Three floats, nominally 0 to 1; converts at its own boundary.
class StorageVector3f : public PixelStorage {
public:
  StorageVector3f() : PixelStorage(12, 3) {}
  void set_component(unsigned index, float value) override;
  void set_component(unsigned index, unsigned int value) override;
  void set_component(unsigned index, unsigned short value) override;
  void set_component(unsigned index, unsigned char value) override;
  void get_component(unsigned index, float& value) override;
  void get_component(unsigned index, unsigned int& value) override;
  void get_component(unsigned index, unsigned short& value) override;
  void get_component(unsigned index, unsigned char& value) override;
};
