/*
 * Lays out a model component as one image behind a 36-byte header. Each table is reserved whole as
 * zeros, then its records are filled and linked to variable-length data appended behind it, so
 * records stay evenly spaced and can be found by index. Empty tables are left unlinked, their
 * fields staying zero. writeIndexPart is separate and turns indices into bytes.
 */
#include "tools/charpack/modelcomponent_writer.h"

#include "tools/charpack/detail/paByteWriter.h"

namespace charpack {

using detail::ByteWriter;

std::vector<uint8_t> writeModelComponent(const ModelComponent& component, ModelComponentLayout* layout)
{
    ModelComponentLayout local;
    ModelComponentLayout& at = layout ? *layout : local;
    // The lists in the layout grow by push_back, so one that was used before would otherwise keep
    // its old entries in front.
    at = ModelComponentLayout();
    ByteWriter out;
    out.appendZeros(36);
    out.putInt(20, int32_t(component.submeshes.size()));
    out.putInt(32, int32_t(component.materials.size()));

    at.formatTable = out.appendZeros(component.formats.size() * 8);
    if (!component.formats.empty())
        out.link(8, at.formatTable);
    for (size_t f = 0; f < component.formats.size(); ++f) {
        const std::vector<ComponentAttribute>& attributes = component.formats[f];
        // An attribute takes 20 bytes, a 16-byte name and a type, so the third one in the array
        // starts at byte 40.
        const int32_t array = out.appendZeros(attributes.size() * 20);
        at.attributes.push_back(array);
        for (size_t a = 0; a < attributes.size(); ++a) {
            out.putText(array + int32_t(a) * 20, attributes[a].name, 16);
            out.putInt(array + int32_t(a) * 20 + 16, attributes[a].type);
        }
        const int32_t entry = at.formatTable + int32_t(f) * 8;
        // A format without attributes keeps a zero link. Linking it would point at whatever is
        // appended next.
        if (!attributes.empty())
            out.link(entry, array);
        out.putInt(entry + 4, int32_t(attributes.size()));
    }

    at.submeshes = out.appendZeros(component.submeshes.size() * 28);
    if (!component.submeshes.empty())
        out.link(16, at.submeshes);
    // Remap lists are appended while the records are being filled. That works because all the
    // 28-byte records were reserved beforehand.
    for (size_t s = 0; s < component.submeshes.size(); ++s) {
        const ComponentSubmesh& submesh = component.submeshes[s];
        const int32_t record = at.submeshes + int32_t(s) * 28;
        out.putInt(record, submesh.firstIndex);
        out.putInt(record + 4, submesh.indexCount);
        out.putInt(record + 8, submesh.extraIndexCount);
        out.putInt(record + 12, submesh.material);
        out.putInt(record + 16, submesh.format);
        out.putInt(record + 24, int32_t(submesh.remap.size()));
        // Stays 0 in the layout for a submesh without a remap list, so the layout still has one
        // entry for each submesh.
        int32_t list = 0;
        if (!submesh.remap.empty()) {
            list = out.append(submesh.remap.data(), submesh.remap.size() * 4);
            out.link(record + 20, list);
        }
        at.remaps.push_back(list);
    }

    // Without joints the whole block is left out and the header's link at 24 stays zero. The block
    // itself is a link to the entries and their count.
    if (!component.joints.empty()) {
        at.binding = out.appendZeros(8);
        out.link(24, at.binding);
        at.bindingEntries = out.appendZeros(component.joints.size() * 68);
        out.link(at.binding, at.bindingEntries);
        out.putInt(at.binding + 4, int32_t(component.joints.size()));
        // An entry is 68 bytes: a 4-byte link to the name and 16 floats of bind data.
        for (size_t j = 0; j < component.joints.size(); ++j) {
            const int32_t entry = at.bindingEntries + int32_t(j) * 68;
            out.putFloats(entry + 4, component.joints[j].bind, 16);
        }
        // The names come after the last entry, in a second loop, so that they do not break up the
        // array. They are stored at full length, unlike the fixed name fields elsewhere, which are
        // cut.
        for (size_t j = 0; j < component.joints.size(); ++j) {
            const int32_t name = out.appendText(component.joints[j].name);
            at.jointNames.push_back(name);
            out.link(at.bindingEntries + int32_t(j) * 68, name);
        }
        // The names end at any byte, and the materials that follow hold 32-bit fields.
        out.align(4);
    }

    // A material takes 88 bytes: names of 32, 16 and 16, then three pairs of link and count at 64,
    // 72 and 80 for options, parameters and textures.
    at.materials = out.appendZeros(component.materials.size() * 88);
    if (!component.materials.empty())
        out.link(28, at.materials);
    for (size_t m = 0; m < component.materials.size(); ++m) {
        const ComponentMaterial& material = component.materials[m];
        const int32_t record = at.materials + int32_t(m) * 88;
        out.putText(record, material.name, 32);
        out.putText(record + 32, material.className, 16);
        out.putText(record + 48, material.passName, 16);
    }
    // Each material's record tables follow all the materials.
    for (size_t m = 0; m < component.materials.size(); ++m) {
        const ComponentMaterial& material = component.materials[m];
        const int32_t record = at.materials + int32_t(m) * 88;
        // A material without options keeps zeros for both the link and the count; parameters and
        // textures follow the same rule.
        if (!material.options.empty()) {
            // An option is a 32-byte name and one byte for its state, so three of them take 99
            // bytes. That is why this table is followed by an align.
            const int32_t options = out.appendZeros(material.options.size() * 33);
            for (size_t i = 0; i < material.options.size(); ++i) {
                out.putText(options + int32_t(i) * 33, material.options[i].name, 32);
                out.putByte(options + int32_t(i) * 33 + 32, material.options[i].enabled ? 1 : 0);
            }
            out.link(record + 64, options);
            out.putInt(record + 68, int32_t(material.options.size()));
            out.align(4);
        }
        if (!material.parameters.empty()) {
            // Entries of 48 bytes, a name of 32 and four floats, keep the image on a multiple of
            // four, so no align is needed afterwards. The same holds for the 36-byte textures.
            const int32_t parameters = out.appendZeros(material.parameters.size() * 48);
            for (size_t i = 0; i < material.parameters.size(); ++i) {
                out.putText(parameters + int32_t(i) * 48, material.parameters[i].name, 32);
                out.putFloats(parameters + int32_t(i) * 48 + 32, material.parameters[i].value, 4);
            }
            out.link(record + 72, parameters);
            out.putInt(record + 76, int32_t(material.parameters.size()));
        }
        if (!material.textures.empty()) {
            const int32_t textures = out.appendZeros(material.textures.size() * 36);
            for (size_t i = 0; i < material.textures.size(); ++i) {
                out.putText(textures + int32_t(i) * 36, material.textures[i].sampler, 32);
                out.putInt(textures + int32_t(i) * 36 + 32, material.textures[i].index);
            }
            out.link(record + 80, textures);
            out.putInt(record + 84, int32_t(material.textures.size()));
        }
    }
    return out.take();
}

std::vector<uint8_t> writeIndexPart(const std::vector<uint16_t>& indices)
{
    // The bytes are split by hand, low byte first, so the result does not depend on the host:
    // 0x1234 is stored as 0x34, 0x12.
    std::vector<uint8_t> bytes(indices.size() * 2);
    for (size_t i = 0; i < indices.size(); ++i) {
        bytes[2 * i] = uint8_t(indices[i] & 0xFF);
        bytes[2 * i + 1] = uint8_t(indices[i] >> 8);
    }
    return bytes;
}

} // namespace charpack
