#pragma once
// The three msgpack chunks of an NKS file and their key schemas: the sound information (NISI),
// the controller assignments (NICA) made of pages of eight slots, and the plug-in information
// (PLID). Key names, types and required flags are the vocabulary NKS hosts read, case and all.
// Chunks are values; one thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/manager/AM_ControllerLayout.h"
#include "nks/MsgPackChunk.h"

// The key schemas: each class's static keys, registered in schema order (the order of writing).
class SoundInfoChunkProperty : public MsgPackKeyValuePairDefinition {
public:
    using MsgPackKeyValuePairDefinition::MsgPackKeyValuePairDefinition;
    void registerValues() const override;
    static const SoundInfoChunkProperty author, name, comment, vendor, deviceType, UUID, uuid, bankchain, types, modes;
};

class ParameterAssignmetChunkProperty : public MsgPackKeyValuePairDefinition {
public:
    using MsgPackKeyValuePairDefinition::MsgPackKeyValuePairDefinition;
    void registerValues() const override;
    static const ParameterAssignmetChunkProperty id, name, section, autoname, vflag;
};

class ControllerAssignmetChunkProperty : public MsgPackKeyValuePairDefinition {
public:
    using MsgPackKeyValuePairDefinition::MsgPackKeyValuePairDefinition;
    void registerValues() const override;
    static const ControllerAssignmetChunkProperty ni8;
};

class PluginInfoChunkProperty : public MsgPackKeyValuePairDefinition {
public:
    using MsgPackKeyValuePairDefinition::MsgPackKeyValuePairDefinition;
    void registerValues() const override;
    static const PluginInfoChunkProperty vstMagic;  // "VST.magic"
};

// NISI: preset name, vendor, device type and the browsing data (bank chain, types, modes).
class SoundInfoChunk : public MsgPackChunk {
public:
    SoundInfoChunk() : MsgPackChunk(SoundInfoChunkProperty::name) {}

    size_t pack(std::string& out) const override;
    // The bank chain has a first entry that is not empty (else ValueNotSetException).
    bool isValid() const override;
    bool parseArray(const std::string& key, const msgpack::object& value) override;

    std::vector<std::string>& bankChain() { return bankChain_; }
    const std::vector<std::string>& bankChain() const { return bankChain_; }
    // Each entry: a type and, optionally, a sub-type.
    std::vector<std::vector<std::string>>& types() { return types_; }
    const std::vector<std::vector<std::string>>& types() const { return types_; }
    std::vector<std::string>& modes() { return modes_; }
    const std::vector<std::string>& modes() const { return modes_; }

private:
    std::vector<std::string> bankChain_;
    std::vector<std::vector<std::string>> types_;
    std::vector<std::string> modes_;
};

// One controller slot. A slot that holds nothing is named "unassigned".
class ParameterAssignmetChunk : public MsgPackChunk {
public:
    ParameterAssignmetChunk() : MsgPackChunk(ParameterAssignmetChunkProperty::name) {}
    // A slot whose only key is "name" = "unassigned".
    static ParameterAssignmetChunk unassigned();

    size_t pack(std::string& out) const override;
    bool parseArray(const std::string& key, const msgpack::object& value) override;
};

// NICA: pages of controller slots under the key "ni8".
class ControllerAssignmentChunk : public MsgPackChunk {
public:
    static constexpr int32_t kSlotsPerPage = 8;
    using Page = std::vector<ParameterAssignmetChunk>;

    ControllerAssignmentChunk() : MsgPackChunk(ControllerAssignmetChunkProperty::ni8) {}
    // One page of eight slots per layout page; the first filled slot of a section carries the
    // section's name. A ninth parameter on a page throws IndexOutOfBoundsException.
    static ControllerAssignmentChunk buildFromLayout(const std::vector<AM_ControllerLayoutPage>& pages);

    // Every page is written as eight slots: a page read with fewer is padded with "unassigned".
    size_t pack(std::string& out) const override;
    // Pages exist and no two sections of a page follow each other with the same name.
    bool isValid() const override;
    bool parseArray(const std::string& key, const msgpack::object& value) override;

    // The slot; an index beyond the pages or above 7 throws IndexOutOfBoundsException.
    ParameterAssignmetChunk& getAssignment(int32_t page, int32_t slot);
    std::vector<Page>& pages() { return pages_; }
    const std::vector<Page>& pages() const { return pages_; }

private:
    std::vector<Page> pages_;
};

// PLID: the plug-in's unique identifier under "VST.magic".
class PluginInfoChunk : public MsgPackChunk {
public:
    PluginInfoChunk() : MsgPackChunk(PluginInfoChunkProperty::vstMagic) {}

    size_t pack(std::string& out) const override;
    // False (no exception) without "VST.magic".
    bool isValid() const override;
    bool parseArray(const std::string& key, const msgpack::object& value) override;
};
