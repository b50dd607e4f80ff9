#include "stage_pair_mutator.h"

#include <spirv-tools/libspirv.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stage_pair.h"

namespace game::fuzz {
namespace {

using Lines = std::vector<std::string>;
using Random = std::minstd_rand;

template <typename T, std::size_t N>
const T& Pick(Random& random, const T (&items)[N]) {
  return items[random() % N];
}

std::size_t PickIndex(Random& random, std::size_t count) { return random() % count; }

// Indices of lines containing the text.
std::vector<std::size_t> LinesWith(const Lines& lines, const char* text) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) found.push_back(i);
  }
  return found;
}

// The result id of a line "%x = ...", or "".
std::string ResultId(const std::string& line) {
  const std::size_t percent = line.find('%');
  const std::size_t equals = line.find(" = ");
  if (percent == std::string::npos || equals == std::string::npos || percent > equals) return "";
  return line.substr(percent, line.find(' ', percent) - percent);
}

constexpr const char* kNumbers[] = {"0",  "1",  "2",  "3",  "4",    "5",     "7",
                                    "8",  "9",  "15", "16", "20",   "31",    "32",
                                    "33", "40", "64", "65", "4096", "65535", "2147483647"};

// A decoration's number or a constant (an array length among them) set to another value.
bool ChangeNumber(Lines& lines, Random& random) {
  static const char* const kTargets[] = {" Location ",        " Component ",
                                         " Index ",           "OpConstant %int ",
                                         "OpConstant %uint ", "OpSpecConstant %int "};
  const char* target = Pick(random, kTargets);
  const std::vector<std::size_t> found = LinesWith(lines, target);
  if (found.empty()) return false;
  std::string& line = lines[found[PickIndex(random, found.size())]];
  const std::size_t last = line.rfind(' ');
  if (last == std::string::npos) return false;
  line = line.substr(0, last + 1) + Pick(random, kNumbers);
  return true;
}

// A global interface variable of the module: "%x = OpVariable %p Input" (or Output).
bool IsInterfaceVariable(const std::string& line) {
  if (line.find("= OpVariable ") == std::string::npos) return false;
  const auto endsWith = [&line](const char* tail) {
    const std::size_t length = std::strlen(tail);
    return line.size() >= length && line.compare(line.size() - length, length, tail) == 0;
  };
  return endsWith(" Input") || endsWith(" Output");
}

std::vector<std::string> InterfaceVariables(const Lines& lines) {
  std::vector<std::string> ids;
  for (const std::string& line : lines) {
    if (IsInterfaceVariable(line)) ids.push_back(ResultId(line));
  }
  return ids;
}

// The id a line defines and the text after " = ", both empty for lines that define nothing.
struct Definition {
  std::string id;
  std::string body;
};
Definition Define(const std::string& line) {
  const std::size_t equals = line.find(" = ");
  if (equals == std::string::npos) return {};
  const std::string id = ResultId(line);
  return {id, line.substr(equals + 3)};
}

// Adds declarations to the module's global section (just before its first function) and
// decorations to its annotations, reusing types Vulkan forbids declaring twice.
class ModuleEditor {
 public:
  explicit ModuleEditor(Lines& lines) : lines_(lines) {}

  bool Usable() const {
    return FirstFunction() != lines_.size() && FirstDecoration() != lines_.size();
  }

  std::string FindOrAdd(const std::string& body) {
    for (const std::string& line : lines_) {
      const Definition definition = Define(line);
      if (definition.body == body) return definition.id;
    }
    return Add(body);
  }

  std::string Add(const std::string& body) {
    const std::string id = "%fuzz" + std::to_string(next_++);
    lines_.insert(lines_.begin() + static_cast<long>(FirstFunction()), id + " = " + body);
    return id;
  }

  void Decorate(const std::string& text) {
    lines_.insert(lines_.begin() + static_cast<long>(FirstDecoration()), text);
  }

  void ListInEntryPoint(const std::string& id) {
    for (std::string& line : lines_) {
      if (line.find("OpEntryPoint ") != std::string::npos) {
        line += " " + id;
        return;
      }
    }
  }

 private:
  std::size_t FirstFunction() const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].find("= OpFunction ") != std::string::npos) return i;
    }
    return lines_.size();
  }
  std::size_t FirstDecoration() const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].find("Decorate ") != std::string::npos) return i;
    }
    return lines_.size();
  }

  Lines& lines_;
  // Names never reused within a process, so that edits stacked on one module cannot collide.
  static inline unsigned next_ = 0;
};

// A random interface type, described so that both stages of a pair can declare the same one.
struct TypeChoice {
  int scalar = 0;       // 0 float, 1 int, 2 uint
  int vector = 4;       // 1 to 4
  int columns = 0;      // matrix columns, 0 for none
  int arrayLength = 0;  // 0 for none
  int members = 0;      // a block of this many of the above, 0 for none
};

TypeChoice RandomType(Random& random) {
  static const int kLengths[] = {1, 2, 3, 8, 16, 20, 31, 32, 33, 64, 65, 1000};
  TypeChoice type;
  type.scalar = random() % 4 == 0 ? 1 + static_cast<int>(random() % 2) : 0;
  type.vector = 1 + static_cast<int>(random() % 4);
  if (type.scalar == 0 && type.vector >= 2 && random() % 4 == 0) {
    type.columns = 2 + static_cast<int>(random() % 3);
  }
  if (random() % 2 == 0) type.arrayLength = Pick(random, kLengths);
  if (random() % 5 == 0) type.members = 1 + static_cast<int>(random() % 4);
  return type;
}

std::string DeclareType(ModuleEditor& editor, const TypeChoice& choice) {
  std::string type = choice.scalar == 0   ? editor.FindOrAdd("OpTypeFloat 32")
                     : choice.scalar == 1 ? editor.FindOrAdd("OpTypeInt 32 1")
                                          : editor.FindOrAdd("OpTypeInt 32 0");
  if (choice.vector > 1) {
    type = editor.FindOrAdd("OpTypeVector " + type + " " + std::to_string(choice.vector));
  }
  if (choice.columns > 0) {
    type = editor.FindOrAdd("OpTypeMatrix " + type + " " + std::to_string(choice.columns));
  }
  if (choice.arrayLength > 0) {
    const std::string uint = editor.FindOrAdd("OpTypeInt 32 0");
    const std::string length =
        editor.FindOrAdd("OpConstant " + uint + " " + std::to_string(choice.arrayLength));
    type = editor.Add("OpTypeArray " + type + " " + length);
  }
  if (choice.members > 0) {
    std::string body = "OpTypeStruct";
    for (int i = 0; i < choice.members; ++i) body += " " + type;
    type = editor.Add(body);
    editor.Decorate("OpDecorate " + type + " Block");
  }
  return type;
}

// Declares an unused interface variable (valid SPIR-V whatever its type) at a location.
void DeclareVariable(ModuleEditor& editor, const TypeChoice& choice, const char* storage,
                     int location, int component, bool flat) {
  const std::string type = DeclareType(editor, choice);
  const std::string pointer =
      editor.FindOrAdd(std::string("OpTypePointer ") + storage + " " + type);
  const std::string variable = editor.Add("OpVariable " + pointer + " " + storage);
  editor.ListInEntryPoint(variable);
  editor.Decorate("OpDecorate " + variable + " Location " + std::to_string(location));
  if (component != 0) {
    editor.Decorate("OpDecorate " + variable + " Component " + std::to_string(component));
  }
  if (flat) editor.Decorate("OpDecorate " + variable + " Flat");
}

int RandomLocation(Random& random) {
  static const int kLocations[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 16, 28, 31, 32, 40};
  return Pick(random, kLocations);
}

// Past the demo pair's own varyings (0 to 4), so that the validator does not refuse the overlap.
int FreeLocation(Random& random) {
  static const int kLocations[] = {5, 5, 6, 7, 8, 9, 12, 16, 20, 24, 28, 30, 31, 32, 40};
  return Pick(random, kLocations);
}

// The same new variable written by the vertex stage and read by the pixel stage (sometimes
// slightly different, sometimes not read at all), so that large interfaces get past the pair
// check to the driver.
bool AddVaryingPair(Lines& vertex, Lines& pixel, Random& random) {
  ModuleEditor vertexEditor(vertex);
  ModuleEditor pixelEditor(pixel);
  if (!vertexEditor.Usable() || !pixelEditor.Usable()) return false;
  const TypeChoice written = RandomType(random);
  TypeChoice read = written;
  // A location no variable of the vertex stage starts at yet (larger ones may still overlap).
  int location = FreeLocation(random);
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (LinesWith(vertex, (" Location " + std::to_string(location)).c_str()).empty()) break;
    location = FreeLocation(random);
  }
  int readLocation = location;
  if (random() % 4 == 0) {
    switch (random() % 3) {
      case 0:
        read = RandomType(random);
        break;
      case 1:
        readLocation = FreeLocation(random);
        break;
      default:
        read.arrayLength = read.arrayLength > 1 ? read.arrayLength - 1 : 2;
        break;
    }
  }
  const int component = written.vector <= 2 && random() % 3 == 0 ? 2 : 0;
  // Integer inputs of the pixel stage must be flat; sometimes the vertex side says so too.
  DeclareVariable(vertexEditor, written, "Output", location, component,
                  written.scalar != 0 && random() % 2 == 0);
  // Now and then the pixel stage leaves it unread: valid, and such pairs reach the driver too.
  if (random() % 8 == 0) return true;
  DeclareVariable(pixelEditor, read, "Input", readLocation, component,
                  read.scalar != 0 || random() % 4 == 0);
  return true;
}

// A new variable in one stage only: a vertex input, an unread output, a pixel output.
bool AddVariable(Lines& lines, bool vertexStage, Random& random) {
  ModuleEditor editor(lines);
  if (!editor.Usable()) return false;
  const char* storage = random() % 2 == 0 ? "Input" : "Output";
  const TypeChoice type = RandomType(random);
  const bool flat = !vertexStage && std::strcmp(storage, "Input") == 0 && type.scalar != 0;
  DeclareVariable(editor, type, storage, RandomLocation(random),
                  type.vector <= 2 && random() % 4 == 0 ? 2 : 0, flat);
  return true;
}

bool AddDecoration(Lines& lines, Random& random) {
  const std::vector<std::string> variables = InterfaceVariables(lines);
  ModuleEditor editor(lines);
  if (variables.empty() || !editor.Usable()) return false;
  static const char* const kDecorations[] = {"Flat",
                                             "NoPerspective",
                                             "Centroid",
                                             "Sample",
                                             "Invariant",
                                             "Component 1",
                                             "Component 2",
                                             "Component 3",
                                             "Location 1",
                                             "Location 5",
                                             "Location 31",
                                             "Index 1",
                                             "BuiltIn PointSize",
                                             "BuiltIn Layer",
                                             "Patch",
                                             "BuiltIn ClipDistance",
                                             "BuiltIn FragCoord",
                                             "BuiltIn PrimitiveId",
                                             "RelaxedPrecision"};
  editor.Decorate("OpDecorate " + variables[PickIndex(random, variables.size())] + " " +
                  Pick(random, kDecorations));
  return true;
}

// Removes one decoration of the interface: a location, component, built-in or interpolation.
bool RemoveDecoration(Lines& lines, Random& random) {
  static const char* const kInterface[] = {" Location ",     " Component ", " BuiltIn ", " Flat",
                                           " NoPerspective", " Centroid",   " Block"};
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Decorate ") == std::string::npos) continue;
    for (const char* word : kInterface) {
      if (lines[i].find(word) != std::string::npos) {
        found.push_back(i);
        break;
      }
    }
  }
  if (found.empty()) return false;
  lines.erase(lines.begin() + static_cast<long>(found[PickIndex(random, found.size())]));
  return true;
}

// A variable's pointer type replaced by another pointer type of the same storage class declared
// before it (mostly invalid where the variable is used, which the validator must catch).
bool ChangeVariableType(Lines& lines, Random& random) {
  std::vector<std::size_t> variables;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsInterfaceVariable(lines[i])) variables.push_back(i);
  }
  if (variables.empty()) return false;
  const std::size_t at = variables[PickIndex(random, variables.size())];
  const bool output = lines[at].find(" Output") != std::string::npos;
  const char* storage = output ? "= OpTypePointer Output " : "= OpTypePointer Input ";
  std::vector<std::string> pointers;
  for (std::size_t i = 0; i < at; ++i) {
    if (lines[i].find(storage) != std::string::npos) pointers.push_back(ResultId(lines[i]));
  }
  if (pointers.empty()) return false;
  const Definition definition = Define(lines[at]);
  lines[at] = definition.id + " = OpVariable " + pointers[PickIndex(random, pointers.size())] +
              (output ? " Output" : " Input");
  return true;
}

bool AddCapability(Lines& lines, Random& random) {
  static const char* const kCapabilities[] = {"ClipDistance",
                                              "CullDistance",
                                              "Float64",
                                              "Int64",
                                              "Int16",
                                              "SampleRateShading",
                                              "Geometry",
                                              "Tessellation",
                                              "DrawParameters",
                                              "MultiView",
                                              "StorageInputOutput16",
                                              "InterpolationFunction",
                                              "MinLod",
                                              "Float16",
                                              "Int8",
                                              "ImageQuery",
                                              "DerivativeControl",
                                              "GroupNonUniform",
                                              "MultiViewport",
                                              "ImageGatherExtended",
                                              "SampledCubeArray",
                                              "StorageImageExtendedFormats",
                                              "DemoteToHelperInvocation"};
  const std::vector<std::size_t> found = LinesWith(lines, "OpCapability ");
  if (found.empty()) return false;
  lines.insert(lines.begin() + static_cast<long>(found[0]) + 1,
               std::string("OpCapability ") + Pick(random, kCapabilities));
  return true;
}

bool AddExtension(Lines& lines, Random& random) {
  static const char* const kExtensions[] = {
      "SPV_KHR_shader_draw_parameters", "SPV_KHR_multiview",
      "SPV_KHR_16bit_storage",          "SPV_EXT_shader_viewport_index_layer",
      "SPV_KHR_non_semantic_info",      "SPV_EXT_demote_to_helper_invocation",
      "SPV_KHR_terminate_invocation"};
  const std::vector<std::size_t> found = LinesWith(lines, "OpCapability ");
  if (found.empty()) return false;
  lines.insert(lines.begin() + static_cast<long>(found.back()) + 1,
               std::string("OpExtension \"") + Pick(random, kExtensions) + "\"");
  return true;
}

// One edit of the pair; which module it touches is the edit's choice.
bool Mutate(Lines (&modules)[2], Random& random) {
  const std::size_t which = random() % 2;
  Lines& lines = modules[which];
  // Matched varyings most often: they are what reaches the driver; a bad capability or an
  // invalid edit ends a line of descendants at the guard, so those are rarer.
  switch (random() % 16) {
    case 7:
      return AddVariable(lines, which == 0, random);
    case 8:
    case 9:
      return ChangeNumber(lines, random);
    case 10:
      return AddDecoration(lines, random);
    case 11:
      return RemoveDecoration(lines, random);
    case 12:
      return ChangeVariableType(lines, random);
    case 13:
      return AddCapability(lines, random);
    case 14:
      return AddExtension(lines, random);
    default:
      return AddVaryingPair(modules[0], modules[1], random);
  }
}

bool Disassemble(spv_context context, const std::uint8_t* bytes, std::size_t size, Lines& lines) {
  if (size % 4 != 0 || size == 0) return false;
  std::vector<std::uint32_t> words(size / 4);
  std::memcpy(words.data(), bytes, size);
  spv_text text = nullptr;
  const spv_result_t result = spvBinaryToText(
      context, words.data(), words.size(),
      SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES | SPV_BINARY_TO_TEXT_OPTION_NO_HEADER, &text,
      nullptr);
  if (result != SPV_SUCCESS || text == nullptr) {
    spvTextDestroy(text);
    return false;
  }
  std::istringstream stream(std::string(text->str, text->length));
  spvTextDestroy(text);
  // Debug names and sources only slow every later assembly down.
  for (std::string line; std::getline(stream, line);) {
    if (line.find("OpName ") != std::string::npos ||
        line.find("OpMemberName ") != std::string::npos ||
        line.find("OpSource") != std::string::npos) {
      continue;
    }
    lines.push_back(line);
  }
  return true;
}

bool Assemble(spv_context context, const Lines& lines, std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  spv_binary binary = nullptr;
  const spv_result_t result = spvTextToBinary(context, text.data(), text.size(), &binary, nullptr);
  if (result != SPV_SUCCESS || binary == nullptr) {
    spvBinaryDestroy(binary);
    return false;
  }
  const auto* begin = reinterpret_cast<const std::uint8_t*>(binary->code);
  bytes.assign(begin, begin + binary->wordCount * 4);
  spvBinaryDestroy(binary);
  return true;
}

bool Valid(spv_context context, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return spvValidateBinary(context, words.data(), words.size(), nullptr) == SPV_SUCCESS;
}

}  // namespace

std::size_t MutateStagePair(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                            unsigned seed) {
  StagePair pair;
  if (!SplitStagePair(data, size, pair)) return 0;
  Random random(seed);
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_3);
  Lines original[2];
  std::size_t result = 0;
  if (Disassemble(context, pair.vertex, pair.vertexSize, original[0]) &&
      Disassemble(context, pair.pixel, pair.pixelSize, original[1])) {
    for (int attempt = 0; attempt < 8 && result == 0; ++attempt) {
      Lines mutated[2] = {original[0], original[1]};
      const int edits = 1 + static_cast<int>(random() % 3);
      bool changed = false;
      for (int edit = 0; edit < edits; ++edit) changed = Mutate(mutated, random) || changed;
      std::vector<std::uint8_t> modules[2];
      if (!changed || !Assemble(context, mutated[0], modules[0]) ||
          !Assemble(context, mutated[1], modules[1])) {
        continue;
      }
      // Mostly valid mutants, so that edits pile up into interfaces the driver gets to see; a
      // few invalid ones keep the validator's refusals in the mix.
      if (random() % 16 != 0 && (!Valid(context, modules[0]) || !Valid(context, modules[1]))) {
        continue;
      }
      const std::size_t total = modules[0].size() + modules[1].size();
      if (total > maxSize) break;
      std::memcpy(data, modules[0].data(), modules[0].size());
      std::memcpy(data + modules[0].size(), modules[1].data(), modules[1].size());
      result = total;
    }
  }
  spvContextDestroy(context);
  return result;
}

}  // namespace game::fuzz
