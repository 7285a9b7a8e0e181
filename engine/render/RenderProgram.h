#pragma once
// A linked GPU program as the render manager sees it. Render thread only.

#include <string>

class RenderProgram {
public:
  virtual ~RenderProgram() = default;
  // Frees the GL objects; the program links again when next activated.
  virtual void releaseGL() = 0;
  virtual const std::string& getLastError() const = 0;
  virtual const std::string& getId() const = 0;
  virtual bool validate() = 0;
  virtual const std::string& getValidationResult() const = 0;
  virtual unsigned int getProgramHandle() const = 0;
  // Links on demand, then makes the program current.
  virtual bool activate() = 0;
  virtual bool deactivate() = 0;
};
