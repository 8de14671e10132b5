// The interpreters behind Renderer (internal to the renderer).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/render.h"

namespace render {

class Renderer::Interpreter {
 public:
  virtual ~Interpreter() = default;
  virtual void write(const std::uint8_t* data, std::size_t length) = 0;
  virtual void finish() = 0;
  virtual std::uint64_t pages() const = 0;
};

std::unique_ptr<Renderer::Interpreter> makeEscp(Language dialect, const Paper& paper, PageSink& sink);
std::unique_ptr<Renderer::Interpreter> makePcl(const Paper& paper, PageSink& sink);
std::unique_ptr<Renderer::Interpreter> makeText(const Paper& paper, PageSink& sink);

}  // namespace render
