/*
 * Lets the device render straight into memory segments the caller provides, by importing each
 * segment as the memory of a linear colour image. SegmentImagesUnsupported comes first and tells
 * whether the device can do it. CreateSegmentImages then makes images without memory and works out
 * the row pitch and the bytes a segment needs; the caller provides segments of that size, and
 * BindSegmentImages imports and binds them and makes the views. DestroySegmentImages undoes the
 * images at whatever stage they have reached.
 */
#include "segment_images.h"

#include "images.h"
#include "memory.h"
#include "target_images.h"
#include "vulkan_check.h"

namespace game::detail {
namespace {

// Used for both the support query and the image creation, so the device's answer holds for the
// images really made. The two must not drift apart.
constexpr VkImageUsageFlags kUsage =
    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
constexpr VkExternalMemoryHandleTypeFlagBits kHostHandle =
    VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;

VkDeviceSize ImportAlignment(const GpuContext& gpu) {
  VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{};
  host.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT;
  VkPhysicalDeviceProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  // The driver fills host through the pNext chain; the plain properties are not used.
  properties.pNext = &host;
  vkGetPhysicalDeviceProperties2(gpu.physicalDevice, &properties);
  return host.minImportedHostPointerAlignment;
}

VkDeviceSize RoundUp(VkDeviceSize value, VkDeviceSize alignment) {
  // Whole-number division drops the remainder: 1,230,000 at 4096 becomes 1,234,095 / 4096 = 301,
  // times 4096 = 1,232,896. A multiple stays as it is. alignment must not be 0.
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// The first check that fails gives its reason as static text; nullptr means the device passed them
// all.
const char* SegmentImagesUnsupported(const GpuContext& gpu, bool extensionEnabled) {
  if (!extensionEnabled) return "the device has no VK_EXT_external_memory_host";
  if (vkGetDeviceProcAddr(gpu.device, "vkGetMemoryHostPointerPropertiesEXT") == nullptr) {
    return "vkGetMemoryHostPointerPropertiesEXT is missing";
  }
  // A power of two up to 4096 divides every page boundary. The bit test finds one: 4096 & 4095 is
  // 0, but 96 & 95 is 64.
  const VkDeviceSize alignment = ImportAlignment(gpu);
  // Segments are attached at page boundaries: a larger alignment cannot be met.
  if (alignment == 0 || alignment > 4096 || (alignment & (alignment - 1)) != 0) {
    return "the host pointer alignment is above a page";
  }
  VkFormatProperties format{};
  vkGetPhysicalDeviceFormatProperties(gpu.physicalDevice, gpu.colorFormat, &format);
  const VkFormatFeatureFlags needed =
      VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
  // The linear features count here, not the optimal ones, because the server reads the pixels as
  // plain rows. Both bits must be there, so the masked value is compared with needed rather than
  // with 0.
  if ((format.linearTilingFeatures & needed) != needed) {
    return "linear images of the colour format cannot be drawn into and copied from";
  }
  VkPhysicalDeviceExternalImageFormatInfo externalInfo{};
  externalInfo.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO;
  externalInfo.handleType = kHostHandle;
  VkPhysicalDeviceImageFormatInfo2 info{};
  info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2;
  // Chaining externalInfo asks about images backed by imported host memory; without it the answer
  // would cover ordinary memory only.
  info.pNext = &externalInfo;
  info.format = gpu.colorFormat;
  info.type = VK_IMAGE_TYPE_2D;
  info.tiling = VK_IMAGE_TILING_LINEAR;
  info.usage = kUsage;
  VkExternalImageFormatProperties external{};
  external.sType = VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES;
  VkImageFormatProperties2 properties{};
  properties.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2;
  properties.pNext = &external;
  if (vkGetPhysicalDeviceImageFormatProperties2(gpu.physicalDevice, &info, &properties) !=
      VK_SUCCESS) {
    return "no linear colour image for imported host memory";
  }
  const VkExternalMemoryProperties& memory = external.externalMemoryProperties;
  // BindSegmentImages imports without a dedicated allocation structure, so a device that demands
  // one is turned down here, as is one that cannot import this handle type.
  if ((memory.externalMemoryFeatures & VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) == 0 ||
      (memory.externalMemoryFeatures & VK_EXTERNAL_MEMORY_FEATURE_DEDICATED_ONLY_BIT) != 0 ||
      (memory.compatibleHandleTypes & kHostHandle) == 0) {
    return "host memory cannot be imported for a linear colour image";
  }
  return nullptr;
}

// count must be from 1 to kMaxSegmentImages, as the first image is measured for all. On success
// the images still have no memory, and rowPitch and bytes are set for the caller to size its
// segments by.
Status CreateSegmentImages(const GpuContext& gpu, VkExtent2D extent, std::uint32_t count,
                           SegmentImages* images) {
  *images = SegmentImages{};
  const char* const notMade = "its linear images could not be made";
  if (count > kMaxSegmentImages) return Failure(Reason::kNoRoom, notMade);
  VkExternalMemoryImageCreateInfo external{};
  external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
  external.handleTypes = kHostHandle;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  // An image must declare at creation the kind of external memory it will be bound to.
  info.pNext = &external;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = gpu.colorFormat;
  info.extent = {extent.width, extent.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_LINEAR;
  info.usage = kUsage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  for (std::uint32_t i = 0; i < count; ++i) {
    const VkResult made = vkCreateImage(gpu.device, &info, nullptr, &images->images[i].image);
    // Vulkan's error codes are negative; zero and positive results are successes.
    if (made < 0) {
      // The handle is undefined after a failed call, so it is cleared before the destroy function
      // looks at it.
      images->images[i].image = VK_NULL_HANDLE;
      DestroySegmentImages(gpu.device, images);
      Status failed = VulkanCallFailure(made, "vkCreateImage");
      failed.detail = notMade;
      return failed;
    }
    // Raised only once the image exists, so count never includes one that failed.
    images->count = i + 1;
  }
  VkImageSubresource subresource{};
  subresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  VkSubresourceLayout layout{};
  // The images share one create info, so the first one's layout and memory needs stand for the
  // rest.
  vkGetImageSubresourceLayout(gpu.device, images->images[0].image, &subresource, &layout);
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(gpu.device, images->images[0].image, &requirements);
  // The server reads whole rows of 4-byte pixels from the segment's start.
  if (layout.offset != 0 || layout.rowPitch % 4 != 0 ||
      layout.rowPitch < VkDeviceSize{extent.width} * 4) {
    DestroySegmentImages(gpu.device, images);
    return Failure(Reason::kWindowFailed,
                   "the device's linear rows are not rows of 4-byte pixels from the start");
  }
  VkDeviceSize bytes = layout.rowPitch * extent.height;
  // The driver may ask for more than the rows take, and an import's size must be a multiple of the
  // alignment. 640 x 480 at a pitch of 2560 is 1,228,800 bytes; if the driver asks for 1,228,928,
  // an alignment of 4096 makes it 1,232,896.
  if (requirements.size > bytes) bytes = requirements.size;
  images->rowPitch = layout.rowPitch;
  images->bytes = RoundUp(bytes, ImportAlignment(gpu));
  return Success();
}

// segments holds images->count pointers, each to at least images->bytes bytes that must stay
// attached until the images are destroyed. A failure returns at once and leaves the images bound
// so far for DestroySegmentImages.
Status BindSegmentImages(const GpuContext& gpu, unsigned char* const* segments,
                         SegmentImages* images) {
  // The pointer is called without a null test, so SegmentImagesUnsupported must have accepted this
  // device first.
  const auto hostPointerProperties = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
      vkGetDeviceProcAddr(gpu.device, "vkGetMemoryHostPointerPropertiesEXT"));
  const VkDeviceSize alignment = ImportAlignment(gpu);
  for (std::uint32_t i = 0; i < images->count; ++i) {
    if (segments[i] == nullptr || reinterpret_cast<std::uintptr_t>(segments[i]) % alignment != 0) {
      return Failure(Reason::kWindowFailed, "a segment is not at the import alignment");
    }
    VkMemoryHostPointerPropertiesEXT pointer{};
    pointer.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
    if (hostPointerProperties(gpu.device, kHostHandle, segments[i], &pointer) != VK_SUCCESS) {
      return Failure(Reason::kWindowFailed, "the driver does not take the segment's pointer");
    }
    // The type must suit both the pointer and the image, so their masks are combined: 0b0110 and
    // 0b0011 leave only type 1.
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(gpu.device, images->images[i].image, &requirements);
    // Nothing maps imported memory, so only a coherent type lets the fence alone make a frame's
    // pixels visible to the server.
    const std::int32_t type =
        FindMemoryType(gpu.memoryProperties, pointer.memoryTypeBits & requirements.memoryTypeBits,
                       VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0);
    if (type < 0) {
      return Failure(Reason::kWindowFailed,
                     "no coherent memory type serves both the segment and the image");
    }
    VkImportMemoryHostPointerInfoEXT import{};
    import.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
    import.handleType = kHostHandle;
    import.pHostPointer = segments[i];
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // With import chained, the allocation takes over the segment's own pages instead of new
    // memory, so what the device draws lands in the segment without a copy.
    allocation.pNext = &import;
    allocation.allocationSize = images->bytes;
    allocation.memoryTypeIndex = static_cast<std::uint32_t>(type);
    if (vkAllocateMemory(gpu.device, &allocation, nullptr, &images->images[i].memory) !=
        VK_SUCCESS) {
      // Cleared so that a later destroy does not free an undefined handle.
      images->images[i].memory = VK_NULL_HANDLE;
      return Failure(Reason::kWindowFailed, "the driver does not import the segment");
    }
    // The memory is already stored in images, so it can still be released if the bind or the view
    // fails.
    GpuImage& image = images->images[i];
    // The reason the copied path is taken instead (the log's present-path line).
    if (vkBindImageMemory(gpu.device, image.image, image.memory, 0) != VK_SUCCESS ||
        !CreateImageView(gpu.device, image.image, gpu.colorFormat, VK_IMAGE_ASPECT_COLOR_BIT,
                         &image.view)
             .Ok()) {
      return Failure(Reason::kWindowFailed, "an image could not be bound to its segment");
    }
  }
  return Success();
}

void DestroySegmentImages(VkDevice device, SegmentImages* images) {
  // Covers the whole array rather than count entries, which suits a set at any stage because
  // unused entries are empty. The segments themselves remain the caller's to release, after this
  // call.
  DestroyImages(device, images->images, kMaxSegmentImages);
  *images = SegmentImages{};
}

}  // namespace game::detail
