#pragma once
// What the text renderer draws from: the glyph entries of one font, size and
// style, and the allocator that makes them from a font provider.

#include "engine/render/fonts/FontDescriptor.h"

class FontProvider;

class FontResource {
public:
  FontResource(const FontDescriptor& descriptor, unsigned maxCharacters)
      : m_maxCharacters(maxCharacters), m_descriptor(descriptor) {}
  FontResource(const FontResource&) = delete;
  FontResource& operator=(const FontResource&) = delete;
  virtual ~FontResource() = default;

  virtual unsigned maxCharacters() const { return m_maxCharacters; }
  virtual const FontDescriptor& fontInfo() const { return m_descriptor; }
  virtual void* characters() = 0;
  virtual const void* characters() const = 0;
  virtual unsigned getSize() const = 0;
  virtual unsigned getBaseLine() const = 0;

protected:
  unsigned m_maxCharacters;
  FontDescriptor m_descriptor;
};

class FontAllocator {
public:
  virtual ~FontAllocator() = default;
  // A new resource for the provider's current font; null when it fails.
  virtual FontResource* createFontResource(const FontProvider& provider) = 0;
};
