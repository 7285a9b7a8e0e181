#pragma once
// What the host talks to while the engine's services start in the
// background: a stream of events, the progress, the last message and the
// load screen's parameters from the dataset's start-up settings.

#include <memory>
#include <string>

class Image;

class SplashScreenAPI {
public:
  enum EventType : int {
    Message = 0,        // a new message is in getLastMessage()
    Progress = 1,       // progress changed, or a wait ended without completion
    OpenGLCallback = 2, // the host is to call executeOpenGLThreadCallback() on its OpenGL thread
    // 3 has no meaning and is never sent.
    Warning = 4,        // a warning text is in getLastMessage()
    Error = 5,          // the start-up failed; getLastMessage() says why; no further events
    Finished = 6        // the start-up has completed; no further events
  };

  virtual ~SplashScreenAPI() = default;

  // Blocks until the next event; true when event was set.
  virtual bool waitForSplashEvent(EventType& event) = 0;
  virtual EventType waitForSplashEvent() = 0;
  virtual float getProgress() = 0;
  virtual std::string getLastMessage() = 0;
  virtual std::shared_ptr<Image> getLastImage() = 0;
  // A start-up setting's value, empty when missing.
  virtual std::string getParameter(const std::string& key) = 0;
  virtual bool executeOpenGLThreadCallback() = 0;
};
