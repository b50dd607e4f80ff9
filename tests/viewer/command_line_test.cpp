// The viewer's command line, parsed.
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using model_viewer::Options;
using model_viewer::ParseCommandLine;

// Takes the arguments by value so the program name can be put in front, where argv[0] belongs; the
// cases then list only what a user would type.
bool Parse(std::vector<const char*> arguments, Options* options, const char** error) {
  arguments.insert(arguments.begin(), "model-viewer");
  return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

TEST(ViewerCommandLine, GoodLinesGiveTheirValues) {
  struct Case {
    std::vector<const char*> arguments;
    const char* model;
    float yaw, pitch;
    const char* vertexShader;
  };
  // Options may stand before or after the model. The fourth case shows that "--" ends the options,
  // so a name starting with a dash is taken as the model.
  const Case cases[] = {
      {{"a.gltf"}, "a.gltf", 0, 0, nullptr},
      {{"--yaw", "1.5", "b.glb", "--pitch", "-0.25"}, "b.glb", 1.5F, -0.25F, nullptr},
      {{"--shaders", "v.spv", "p.spv", "/abs/c.gltf"}, "/abs/c.gltf", 0, 0, "v.spv"},
      {{"--yaw", "-3", "--", "-odd name.gltf"}, "-odd name.gltf", -3.0F, 0, nullptr},
      {{"--pitch", "2e-1", "-"}, "-", 0, 0.2F, nullptr},  // "-" is a file name, not an option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Fresh options for each case, so that a value left by one line cannot satisfy the checks of
    // the next.
    Options options;
    const char* error = nullptr;
    ASSERT_TRUE(Parse(c.arguments, &options, &error)) << error;
    EXPECT_STREQ(options.model, c.model);
    EXPECT_FLOAT_EQ(options.yaw, c.yaw);
    EXPECT_FLOAT_EQ(options.pitch, c.pitch);
    // The two shader paths are set together or not at all. Just one case gives them, which is why
    // the pixel shader's name is written out below.
    if (c.vertexShader == nullptr) {
      EXPECT_EQ(options.vertexShader, nullptr);
      EXPECT_EQ(options.pixelShader, nullptr);
    } else {
      EXPECT_STREQ(options.vertexShader, c.vertexShader);
      EXPECT_STREQ(options.pixelShader, "p.spv");
    }
  }
}

TEST(ViewerCommandLine, CameraAndViewerLight) {
  Options options;
  const char* error = nullptr;
  ASSERT_TRUE(Parse({"--camera", "2", "--viewer-light", "a.gltf"}, &options, &error)) << error;
  EXPECT_EQ(options.camera, 2);
  EXPECT_TRUE(options.viewerLight);
  Options defaults;
  ASSERT_TRUE(Parse({"a.gltf"}, &defaults, &error));
  // -1 marks that no camera was chosen; it cannot be typed, as the loop below checks.
  EXPECT_EQ(defaults.camera, -1);
  EXPECT_FALSE(defaults.viewerLight);
  // A camera index must be a whole, non-negative decimal number with nothing after it. The last
  // value is too large for a 32-bit int and must be refused rather than wrapped.
  for (const char* bad : {"-1", "x", "", "1.5", "2x", "99999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Parse({"--camera", bad, "a.gltf"}, &options, &error));
  }
  // An option at the end of the line has no value to read.
  EXPECT_FALSE(Parse({"a.gltf", "--camera"}, &options, &error));
}

TEST(ViewerCommandLine, BadLinesAreRefusedWithTheirReasonAndLeaveTheOptions) {
  struct Case {
    std::vector<const char*> arguments;
    const char* error;  // the reason, word for word
  };
  const char* const kShaders = "--shaders needs a vertex and a pixel shader file";
  const char* const kSize = "--size needs WIDTHxHEIGHT, each from 1 to 16384";
  // An option takes the next argument as its value whatever it looks like: "--size a.gltf" fails
  // on the size, and "--shaders v.spv a.gltf" uses up the model as the pixel shader. 1e300 is
  // finite as a double but not as a float, so it is refused like inf.
  const Case cases[] = {
      {{}, "no model given"},
      {{"--yaw", "1"}, "no model given"},
      {{"a.gltf", "b.gltf"}, "more than one model given"},
      {{"--yaw"}, "--yaw needs a finite number of radians"},
      {{"a.gltf", "--yaw"}, "--yaw needs a finite number of radians"},
      {{"--yaw", "ten", "a.gltf"}, "--yaw needs a finite number of radians"},
      {{"--yaw", "1.5x", "a.gltf"}, "--yaw needs a finite number of radians"},
      {{"--pitch", "", "a.gltf"}, "--pitch needs a finite number of radians"},
      {{"--pitch", "nan", "a.gltf"}, "--pitch needs a finite number of radians"},
      {{"--pitch", "inf", "a.gltf"}, "--pitch needs a finite number of radians"},
      {{"--yaw", "1e300", "a.gltf"}, "--yaw needs a finite number of radians"},
      // One shader file where two are needed: never read past the arguments for the second.
      {{"--shaders", "v.spv", "a.gltf"}, "no model given"},
      {{"a.gltf", "--shaders", "v.spv"}, kShaders},
      {{"a.gltf", "--shaders"}, kShaders},
      {{"--zoom", "2", "a.gltf"}, "unknown option"},
      {{"--size", "a.gltf"}, kSize},
      {{"--size", "640", "a.gltf"}, kSize},
      {{"--size", "640x", "a.gltf"}, kSize},
      {{"--size", "x480", "a.gltf"}, kSize},
      {{"--size", "0x480", "a.gltf"}, kSize},
      {{"--size", "640x0", "a.gltf"}, kSize},
      {{"--size", "-640x480", "a.gltf"}, kSize},
      {{"--size", "640x480x2", "a.gltf"}, kSize},
      {{"--size", "640X480", "a.gltf"}, kSize},
      {{"--size", "16385x480", "a.gltf"}, kSize},
      {{"--size", "99999999999x1", "a.gltf"}, kSize},
      {{"--size", "640x480 ", "a.gltf"}, kSize},
      {{"-y", "1", "a.gltf"}, "unknown option"},
  };
  for (const Case& c : cases) {
    // The arguments are joined into one line only to name the failing case in the test's output.
    std::string line;
    for (const char* argument : c.arguments) line += std::string(argument) + " ";
    SCOPED_TRACE(line);
    Options options;
    // A value that no case asks for and that is not the default. In {"--yaw", "1"} the yaw itself
    // is good but the line fails later for want of a model, so 7 survives only if the parser holds
    // back its results until the whole line is accepted.
    options.yaw = 7.0F;
    const char* error = nullptr;
    EXPECT_FALSE(Parse(c.arguments, &options, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, c.error);
    EXPECT_EQ(options.yaw, 7.0F);
    // Holds also for "a.gltf b.gltf", where a first model was seen before the line was refused.
    EXPECT_EQ(options.model, nullptr);
  }
}

TEST(ViewerCommandLine, SizeAndHelp) {
  struct Case {
    std::vector<const char*> arguments;
    int width, height;
    bool sizeGiven, help;
  };
  // 960 x 720 is the size when none is given, and sizeGiven tells that apart from a typed size.
  // 16384 is the largest side allowed, and 0300 must read as decimal 300, not as octal 192. Help
  // does not stop the other options from being stored: the last case expects both.
  const Case cases[] = {
      {{"a.gltf"}, 960, 720, false, false},
      {{"--size", "1x1", "a.gltf"}, 1, 1, true, false},
      {{"a.gltf", "--size", "16384x0300"}, 16384, 300, true, false},
      {{"--help"}, 960, 720, false, true},  // no model needed
      {{"--size", "800x600", "--help", "a.gltf"}, 800, 600, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    Options options;
    const char* error = nullptr;
    ASSERT_TRUE(Parse(c.arguments, &options, &error)) << error;
    EXPECT_EQ(options.width, c.width);
    EXPECT_EQ(options.height, c.height);
    EXPECT_EQ(options.sizeGiven, c.sizeGiven);
    EXPECT_EQ(options.help, c.help);
  }
}

}  // namespace
