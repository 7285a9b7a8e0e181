#pragma once
// The process-wide animation clock that the follow-path playback reads and
// advances. Made on first use, never destroyed; unsynchronised (render
// thread only).

class AnimationTimeSupplier {
public:
  static AnimationTimeSupplier* getSupplier();

  float getCurrentTime() const { return m_currentTime; }
  float getAnimationSpeed() const { return m_animationSpeed; }
  void suggestTime(float time) { m_currentTime = time; }

private:
  AnimationTimeSupplier() = default;

  float m_currentTime = 0.0f;
  float m_animationSpeed = 1.0f;
};
