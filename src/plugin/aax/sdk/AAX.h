#pragma once
// The plain types, result codes, property IDs and records of the AAX plug-in interface, as far as
// the adapter uses them: our own layer, written from the interface's published facts. Records that
// reach a host (the chunk, the MIDI packet) are laid out field by field as hosts expect them.
// No thread rules of its own: the types are plain values.
#include <cstddef>
#include <cstdint>

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;
using AAX_CParamID = const char*;
using AAX_CFieldIndex = int32_t;
using AAX_CBoolean = uint8_t;
using AAX_CPropertyValue = int32_t;
using AAX_CProcPtrID = int32_t;
using AAX_CSelector = uint32_t;

// Result codes.
inline constexpr AAX_Result AAX_SUCCESS = 0;
inline constexpr AAX_Result AAX_ERROR_INVALID_PARAMETER_ID = -20001;
inline constexpr AAX_Result AAX_ERROR_NULL_OBJECT = -20004;
inline constexpr AAX_Result AAX_ERROR_INVALID_CHUNK_INDEX = -20006;
inline constexpr AAX_Result AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008;
inline constexpr AAX_Result AAX_ERROR_INVALID_FIELD_INDEX = -20025;
inline constexpr AAX_Result AAX_ERROR_MALFORMED_CHUNK = -20026;

// Four-character codes: the first character in the most significant byte.
constexpr AAX_CTypeID AAX_fourCC(const char (&code)[5]) {
    return (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[3]));
}

// Notifications the host sends to the data model.
inline constexpr AAX_CTypeID AAX_eNotificationEvent_EnteringOfflineMode = AAX_fourCC("AXof");
inline constexpr AAX_CTypeID AAX_eNotificationEvent_ExitingOfflineMode = AAX_fourCC("AXox");

enum AAX_EParameterType : int32_t { AAX_eParameterType_Discrete = 0, AAX_eParameterType_Continuous = 1 };

// Where a parameter change comes from.
enum AAX_EUpdateSource : int32_t {
    AAX_eUpdateSource_Unspecified = 0,
    AAX_eUpdateSource_Parameter = 1,
    AAX_eUpdateSource_Chunk = 2,
    AAX_eUpdateSource_Delay = 3
};

enum AAX_EMIDINodeType : int32_t {
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
    AAX_eMIDINodeType_Global = 2,
    AAX_eMIDINodeType_Transport = 3
};

enum AAX_EDataInPortType : int32_t {
    AAX_eDataInPortType_Buffered = 0,
    AAX_eDataInPortType_Unbuffered = 1,
    AAX_eDataInPortType_Incremental = 2
};

// Plug-in categories (bits).
enum AAX_EPlugInCategory : uint32_t {
    AAX_ePlugInCategory_None = 0,
    AAX_ePlugInCategory_EQ = 1,
    AAX_ePlugInCategory_Dynamics = 2,
    AAX_ePlugInCategory_PitchShift = 4,
    AAX_ePlugInCategory_Reverb = 8,
    AAX_ePlugInCategory_Delay = 16,
    AAX_ePlugInCategory_Modulation = 32,
    AAX_ePlugInCategory_Harmonic = 64,
    AAX_ePlugInCategory_SWGenerators = 2048
};

// Property IDs of the property maps.
enum AAX_EProperty : int32_t {
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_SupportsSideChainInput = 116,
    AAX_eProperty_Meter_Type = 200,
    AAX_eProperty_Meter_Orientation = 201
};

enum AAX_EStemFormat : int32_t { AAX_eStemFormat_Mono = 1, AAX_eStemFormat_Stereo = 65538 };
enum AAX_EMeterType : int32_t { AAX_eMeterType_Input = 0, AAX_eMeterType_Output = 1 };
enum AAX_EMeterOrientation : int32_t { AAX_eMeterOrientation_Default = 0 };

// The host's record of one state chunk: a header and the data, which runs on past the one byte
// declared here (the host allocates the record for the size the plug-in reported).
struct AAX_SPlugInChunk {
    int32_t fSize = 0;
    int32_t fVersion = 0;
    AAX_CTypeID fManufacturerID = 0;
    AAX_CTypeID fProductID = 0;
    AAX_CTypeID fPlugInID = 0;
    AAX_CTypeID fChunkID = 0;
    unsigned char fName[32] = {};
    char fData[1] = {};
};
static_assert(offsetof(AAX_SPlugInChunk, fName) == 24);
static_assert(offsetof(AAX_SPlugInChunk, fData) == 56);

// One MIDI message of a node's buffer; mTimestamp is the frame offset in the block.
struct AAX_CMidiPacket {
    uint32_t mTimestamp = 0;
    uint32_t mLength = 0;
    unsigned char mData[4] = {};
    AAX_CBoolean mIsImmediate = 0;
};

struct AAX_CMidiStream {
    uint32_t mBufferSize = 0;
    AAX_CMidiPacket* mBuffer = nullptr;
};

struct AAX_Point {
    float vert = 0.0f;
    float horz = 0.0f;
};

// The real-time algorithm: called with the range of instance contexts to render.
using AAX_CProcessProc = void (*)(void* const inInstancesBegin[], const void* inInstancesEnd);
