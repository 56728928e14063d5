/*
 * Defines the element types scene files are described with, as global objects that tie a name to a
 * creator function, a parent type and a table of attributes with their value kinds. Parent
 * pointers join them into a tree under TYPED_BASE, most of it through XXX, while entries with a
 * null parent stand alone. Each attribute row points at a slot of its own in an ids array, which
 * starts at zero and is not assigned here. An element is changed by editing its ids, rows and
 * count together.
 */
#include "engine/scene/types/PElementTypes.h"

#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/drawables/PSegmentSet.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PUserAttributeList.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/skinning/PBundleNode.h"
#include "engine/scene/skinning/PJointNode.h"
#include "engine/scene/skinning/PSkeleton.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PLightNode.h"
#include "engine/scene/views/PRootNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"

namespace PTypes {

// These eight are built from a parent alone, without the name, creator and attributes given to the
// entries below. Objects in one file are initialised in the order they are defined, so the root
// comes first. C++ fixes no such order between files, so a static initialiser elsewhere must not
// count on these objects being constructed.
PElementType TYPED_BASE(nullptr);
PElementType STREAM(&TYPED_BASE);
PElementType FILE_STREAM(&STREAM);
PElementType FILE_FORMAT(&TYPED_BASE);
PElementType BINARY_FILE(&FILE_FORMAT);
PElementType XML_FILE(&FILE_FORMAT);
PElementType RENDER_INTERFACE(&TYPED_BASE);
PElementType D3D_RENDER_INTERFACE(&RENDER_INTERFACE);
// An XML name cannot begin with a slash, so this entry cannot be confused with a scene element.
PElementType END_MARKER("/", nullptr, nullptr, nullptr, 0);

// The pattern from here on is an ids array, the rows pointing into it, then the type given the
// rows and their number. The arrays have static storage, so the pointers passed on stay valid for
// the whole run.
static uint32_t s_XXX_ids[1];
static PAttributeDesc s_XXX_attributes[] = {
    {"id", &s_XXX_ids[0], kPValueString},
};
// "id" is declared once here for the types below XXX, which is why NODE or DATABLOCK do not list
// it. PSSGDATABASE hangs straight from TYPED_BASE and so has no "id" on its chain.
PElementType XXX("XXX", nullptr, &TYPED_BASE, s_XXX_attributes, 1);
static uint32_t s_PSSGDATABASE_ids[5];
// scale and up are single attributes of three floats each. creationDate is a plain string, so the
// table sets no form for the date.
static PAttributeDesc s_PSSGDATABASE_attributes[] = {
    {"creator", &s_PSSGDATABASE_ids[0], kPValueString},
    {"creationMachine", &s_PSSGDATABASE_ids[1], kPValueString},
    {"creationDate", &s_PSSGDATABASE_ids[2], kPValueString},
    {"scale", &s_PSSGDATABASE_ids[3], kPValueFloat3},
    {"up", &s_PSSGDATABASE_ids[4], kPValueFloat3},
};
PElementType PSSGDATABASE("PSSGDATABASE", nullptr, &TYPED_BASE, s_PSSGDATABASE_attributes, 5);
static uint32_t s_USERDATA_ids[1];
static PAttributeDesc s_USERDATA_attributes[] = {
    {"object", &s_USERDATA_ids[0], kPValueString},
};
// With both creator and parent null, the entry gives only a name and attributes. Code that meets
// such an element must not expect a function here that makes an object for it.
PElementType USERDATA("USERDATA", nullptr, nullptr, s_USERDATA_attributes, 1);
static uint32_t s_BINARYOBJECT_ids[1];
static PAttributeDesc s_BINARYOBJECT_attributes[] = {
    {"binaryDataSize", &s_BINARYOBJECT_ids[0], kPValueInt},
};
PElementType BINARYOBJECT("BINARYOBJECT", &PBinaryObject::create, &XXX, s_BINARYOBJECT_attributes, 1);
// BINARYDATA declares no attributes, so the element cannot state its own length. The only size
// declared for the pair is binaryDataSize on BINARYOBJECT.
PElementType BINARYDATA("BINARYDATA", nullptr, nullptr, nullptr, 0);
static uint32_t s_USERATTRIBUTELIST_ids[1];
static PAttributeDesc s_USERATTRIBUTELIST_attributes[] = {
    {"count", &s_USERATTRIBUTELIST_ids[0], kPValueInt},
};
PElementType USERATTRIBUTELIST("USERATTRIBUTELIST", &PUserAttributeList::create, &XXX, s_USERATTRIBUTELIST_attributes, 1);
static uint32_t s_USERATTRIBUTE_ids[9];
// Separate rows exist for an integer, a float and a string value, since a row has one fixed kind.
// The widest kind used in these tables is kPValueFloat4, so sixteen floats take four attributes,
// row0 to row3.
static PAttributeDesc s_USERATTRIBUTE_attributes[] = {
    {"type", &s_USERATTRIBUTE_ids[0], kPValueString},
    {"semantic", &s_USERATTRIBUTE_ids[1], kPValueString},
    {"ivalue", &s_USERATTRIBUTE_ids[2], kPValueInt},
    {"fvalue", &s_USERATTRIBUTE_ids[3], kPValueFloat},
    {"svalue", &s_USERATTRIBUTE_ids[4], kPValueString},
    {"row0", &s_USERATTRIBUTE_ids[5], kPValueFloat4},
    {"row1", &s_USERATTRIBUTE_ids[6], kPValueFloat4},
    {"row2", &s_USERATTRIBUTE_ids[7], kPValueFloat4},
    {"row3", &s_USERATTRIBUTE_ids[8], kPValueFloat4},
};
PElementType USERATTRIBUTE("USERATTRIBUTE", nullptr, nullptr, s_USERATTRIBUTE_attributes, 9);
static uint32_t s_LIBRARY_ids[1];
static PAttributeDesc s_LIBRARY_attributes[] = {
    {"type", &s_LIBRARY_ids[0], kPValueString},
};
PElementType LIBRARY("LIBRARY", nullptr, nullptr, s_LIBRARY_attributes, 1);
static uint32_t s_TYPEINFO_ids[2];
static PAttributeDesc s_TYPEINFO_attributes[] = {
    {"typeName", &s_TYPEINFO_ids[0], kPValueString},
    {"typeCount", &s_TYPEINFO_ids[1], kPValueInt},
};
PElementType TYPEINFO("TYPEINFO", nullptr, nullptr, s_TYPEINFO_attributes, 2);
static uint32_t s_PSSGFILE_ids[1];
static PAttributeDesc s_PSSGFILE_attributes[] = {
    {"version", &s_PSSGFILE_ids[0], kPValueString},
};
PElementType PSSGFILE("PSSGFILE", nullptr, nullptr, s_PSSGFILE_attributes, 1);
// PXmlFile's tokenizer does not treat the question mark as syntax, so in "<?xml" it is part of the
// element's name. This entry gives that name a type, but declares none of the attributes such a
// line usually has.
PElementType XML_DECLARATION("?xml", nullptr, nullptr, nullptr, 0);
static uint32_t s_NODE_ids[4];
// Row numbers, array size and count are kept in step by hand: slots 0 to 3, an array of 4 and a
// count of 4. A fifth row would use slot 4, past the end unless the array grows to 5, and a count
// left at 4 would not cover it. No boolean kind is used in these tables, so flags such as
// isEnabled are integers.
static PAttributeDesc s_NODE_attributes[] = {
    {"stopTraversal", &s_NODE_ids[0], kPValueInt},
    {"nodeMask", &s_NODE_ids[1], kPValueInt},
    {"nickname", &s_NODE_ids[2], kPValueString},
    {"isEnabled", &s_NODE_ids[3], kPValueInt},
};
PElementType NODE("NODE", &PNode::create, &XXX, s_NODE_attributes, 4);
// Neither this type nor BOUNDINGBOX has attributes, so in a file their numbers have to travel as
// the element's raw data rather than as named values.
PElementType TRANSFORM("TRANSFORM", nullptr, nullptr, nullptr, 0);
PElementType BOUNDINGBOX("BOUNDINGBOX", nullptr, nullptr, nullptr, 0);
// A null table with count 0 means the type adds no attributes of its own. Its chain still holds
// five: four from NODE and "id" from XXX. JOINTNODE and BUNDLENODE are built the same way.
PElementType ROOTNODE("ROOTNODE", &PRootNode::create, &NODE, nullptr, 0);
PElementType JOINTNODE("JOINTNODE", &PJointNode::create, &NODE, nullptr, 0);
PElementType BUNDLENODE("BUNDLENODE", &PBundleNode::create, &NODE, nullptr, 0);
static uint32_t s_SKELETON_ids[1];
static PAttributeDesc s_SKELETON_attributes[] = {
    {"matrixCount", &s_SKELETON_ids[0], kPValueInt},
};
// matrixCount stands here because INVERSEBINDMATRIX has no attribute that could tell how many
// there are.
PElementType SKELETON("SKELETON", &PSkeleton::create, &XXX, s_SKELETON_attributes, 1);
PElementType INVERSEBINDMATRIX("INVERSEBINDMATRIX", nullptr, nullptr, nullptr, 0);
static uint32_t s_SKINNODE_ids[3];
static PAttributeDesc s_SKINNODE_attributes[] = {
    {"jointCount", &s_SKINNODE_ids[0], kPValueInt},
    {"skeleton", &s_SKINNODE_ids[1], kPValueString},
    {"updateBounds", &s_SKINNODE_ids[2], kPValueInt},
};
// RENDERNODE is defined further down, so it may not be constructed yet when this line runs. Its
// address is already valid, but the constructor must not rely on the parent's contents. The chain
// runs through RENDERNODE, VISIBLERENDERNODE and NODE to XXX and holds 3 + 0 + 0 + 4 + 1 = 8
// attributes.
PElementType SKINNODE("SKINNODE", &PSkinNode::create, &RENDERNODE, s_SKINNODE_attributes, 3);
static uint32_t s_SKINJOINT_ids[1];
static PAttributeDesc s_SKINJOINT_attributes[] = {
    {"joint", &s_SKINJOINT_ids[0], kPValueString},
};
// One row of one string means an element names a single joint; the total is declared apart from
// it, as jointCount on SKINNODE.
PElementType SKINJOINT("SKINJOINT", nullptr, nullptr, s_SKINJOINT_attributes, 1);
static uint32_t s_CAMERANODE_ids[9];
// The four edges and the aspect and FOV pair are declared side by side, and nothing in the table
// ties either set to isPerspective. Which of them count has to be settled by the code that reads
// the values.
static PAttributeDesc s_CAMERANODE_attributes[] = {
    {"isPerspective", &s_CAMERANODE_ids[0], kPValueInt},
    {"nearPlane", &s_CAMERANODE_ids[1], kPValueFloat},
    {"farPlane", &s_CAMERANODE_ids[2], kPValueFloat},
    {"top", &s_CAMERANODE_ids[3], kPValueFloat},
    {"bottom", &s_CAMERANODE_ids[4], kPValueFloat},
    {"left", &s_CAMERANODE_ids[5], kPValueFloat},
    {"right", &s_CAMERANODE_ids[6], kPValueFloat},
    {"aspect", &s_CAMERANODE_ids[7], kPValueFloat},
    {"FOV", &s_CAMERANODE_ids[8], kPValueFloat},
};
PElementType CAMERANODE("CAMERANODE", &PCameraNode::create, &NODE, s_CAMERANODE_attributes, 9);
static uint32_t s_LIGHTNODE_ids[5];
// The kinds differ in width: color takes four floats and attenuation three. Code reading them
// needs room for 16 and 12 bytes, so changing a kind here means changing the matching storage too.
static PAttributeDesc s_LIGHTNODE_attributes[] = {
    {"type", &s_LIGHTNODE_ids[0], kPValueString},
    {"color", &s_LIGHTNODE_ids[1], kPValueFloat4},
    {"attenuation", &s_LIGHTNODE_ids[2], kPValueFloat3},
    {"innerConeAngle", &s_LIGHTNODE_ids[3], kPValueFloat},
    {"outerConeAngle", &s_LIGHTNODE_ids[4], kPValueFloat},
};
PElementType LIGHTNODE("LIGHTNODE", &PLightNode::create, &NODE, s_LIGHTNODE_attributes, 5);
static uint32_t s_LIGHTINFLUENCENODE_ids[2];
static PAttributeDesc s_LIGHTINFLUENCENODE_attributes[] = {
    {"lightCount", &s_LIGHTINFLUENCENODE_ids[0], kPValueInt},
    {"behavior", &s_LIGHTINFLUENCENODE_ids[1], kPValueString},
};
// No include above is named after PLightInfluenceNode, so its declaration arrives through one of
// the others. The same holds for PRenderNode, PSkyBoxNode, PRenderStreamMultiInstance and
// PDynamicIndexSource, so do not drop an include merely because its own name seems unused.
PElementType LIGHTINFLUENCENODE("LIGHTINFLUENCENODE", &PLightInfluenceNode::create, &NODE, s_LIGHTINFLUENCENODE_attributes, 2);
static uint32_t s_LIGHTINFLUENCE_ids[1];
static PAttributeDesc s_LIGHTINFLUENCE_attributes[] = {
    {"influence", &s_LIGHTINFLUENCE_ids[0], kPValueString},
};
PElementType LIGHTINFLUENCE("LIGHTINFLUENCE", nullptr, nullptr, s_LIGHTINFLUENCE_attributes, 1);
static uint32_t s_LAYER_ids[1];
static PAttributeDesc s_LAYER_attributes[] = {
    {"name", &s_LAYER_ids[0], kPValueString},
};
PElementType LAYER("LAYER", nullptr, nullptr, s_LAYER_attributes, 1);
// RENDERNODE and SKYBOXNODE are siblings below this type and SKINNODE sits under RENDERNODE, so an
// attribute added here would join the chains of all three.
PElementType VISIBLERENDERNODE("VISIBLERENDERNODE", &PVisibleRenderNode::create, &NODE, nullptr, 0);
PElementType RENDERNODE("RENDERNODE", &PRenderNode::create, &VISIBLERENDERNODE, nullptr, 0);
PElementType SKYBOXNODE("SKYBOXNODE", &PSkyBoxNode::create, &VISIBLERENDERNODE, nullptr, 0);
static uint32_t s_SEGMENTSET_ids[1];
static PAttributeDesc s_SEGMENTSET_attributes[] = {
    {"segmentCount", &s_SEGMENTSET_ids[0], kPValueInt},
};
PElementType SEGMENTSET("SEGMENTSET", &PSegmentSet::create, &XXX, s_SEGMENTSET_attributes, 1);
static uint32_t s_RENDERINSTANCE_ids[2];
static PAttributeDesc s_RENDERINSTANCE_attributes[] = {
    {"streamCount", &s_RENDERINSTANCE_ids[0], kPValueInt},
    {"shader", &s_RENDERINSTANCE_ids[1], kPValueString},
};
// The parent, RENDERINTERFACEBOUND, is defined later in the file, so as with SKINNODE only its
// address can be relied on here. No creator is given; of the types below, RENDERSTREAMINSTANCE and
// RENDERSTREAMMULTIINSTANCE name their own.
PElementType RENDERINSTANCE("RENDERINSTANCE", nullptr, &RENDERINTERFACEBOUND, s_RENDERINSTANCE_attributes, 2);
static uint32_t s_RENDERSTREAMINSTANCE_ids[2];
static PAttributeDesc s_RENDERSTREAMINSTANCE_attributes[] = {
    {"sourceCount", &s_RENDERSTREAMINSTANCE_ids[0], kPValueInt},
    {"indices", &s_RENDERSTREAMINSTANCE_ids[1], kPValueString},
};
PElementType RENDERSTREAMINSTANCE("RENDERSTREAMINSTANCE", &PRenderStreamInstance::create, &RENDERINSTANCE, s_RENDERSTREAMINSTANCE_attributes, 2);
static uint32_t s_RENDERSTREAMMULTIINSTANCE_ids[1];
static PAttributeDesc s_RENDERSTREAMMULTIINSTANCE_attributes[] = {
    {"instanceCount", &s_RENDERSTREAMMULTIINSTANCE_ids[0], kPValueInt},
};
// The longest chain here: this type, RENDERSTREAMINSTANCE, RENDERINSTANCE, RENDERINTERFACEBOUND,
// XXX and TYPED_BASE. It gathers 1 + 2 + 2 + 7 + 1 = 13 attributes, of which only instanceCount is
// declared on the type itself.
PElementType RENDERSTREAMMULTIINSTANCE("RENDERSTREAMMULTIINSTANCE", &PRenderStreamMultiInstance::create, &RENDERSTREAMINSTANCE, s_RENDERSTREAMMULTIINSTANCE_attributes, 1);
static uint32_t s_GPUSKINNEDRENDERSTREAMINSTANCE_ids[1];
static PAttributeDesc s_GPUSKINNEDRENDERSTREAMINSTANCE_attributes[] = {
    {"skinningRegisterCount", &s_GPUSKINNEDRENDERSTREAMINSTANCE_ids[0], kPValueInt},
};
// This entry names no creator although its parent does. Code that climbed the parents in search of
// one would arrive at PRenderStreamInstance::create.
PElementType GPUSKINNEDRENDERSTREAMINSTANCE("GPUSKINNEDRENDERSTREAMINSTANCE", nullptr, &RENDERSTREAMINSTANCE, s_GPUSKINNEDRENDERSTREAMINSTANCE_attributes, 1);
static uint32_t s_RENDERINSTANCESOURCE_ids[1];
static PAttributeDesc s_RENDERINSTANCESOURCE_attributes[] = {
    {"source", &s_RENDERINSTANCESOURCE_ids[0], kPValueString},
};
PElementType RENDERINSTANCESOURCE("RENDERINSTANCESOURCE", nullptr, nullptr, s_RENDERINSTANCESOURCE_attributes, 1);
static uint32_t s_RENDERINSTANCESTREAM_ids[2];
// Both ends are integers, so this element refers to its source and stream by number, whereas
// RENDERINSTANCESOURCE and RISTREAM use strings for theirs.
static PAttributeDesc s_RENDERINSTANCESTREAM_attributes[] = {
    {"sourceID", &s_RENDERINSTANCESTREAM_ids[0], kPValueInt},
    {"streamID", &s_RENDERINSTANCESTREAM_ids[1], kPValueInt},
};
PElementType RENDERINSTANCESTREAM("RENDERINSTANCESTREAM", nullptr, nullptr, s_RENDERINSTANCESTREAM_attributes, 2);
static uint32_t s_RISTREAM_ids[2];
// "id" is an integer here but a string in XXX. The two do not clash, because RISTREAM has no
// parent and each table has its own slots: a kind belongs to the row, not to the attribute's name.
static PAttributeDesc s_RISTREAM_attributes[] = {
    {"stream", &s_RISTREAM_ids[0], kPValueString},
    {"id", &s_RISTREAM_ids[1], kPValueInt},
};
PElementType RISTREAM("RISTREAM", nullptr, nullptr, s_RISTREAM_attributes, 2);
static uint32_t s_RENDERINTERFACEBOUND_ids[7];
// RENDERINSTANCE, DATABLOCK and RENDERINDEXSOURCE name this type as their parent, so a change to
// these seven rows reaches them and the types below them.
static PAttributeDesc s_RENDERINTERFACEBOUND_attributes[] = {
    {"localData", &s_RENDERINTERFACEBOUND_ids[0], kPValueInt},
    {"isRenderTarget", &s_RENDERINTERFACEBOUND_ids[1], kPValueInt},
    {"allocateSystem", &s_RENDERINTERFACEBOUND_ids[2], kPValueInt},
    {"prioritizeRead", &s_RENDERINTERFACEBOUND_ids[3], kPValueInt},
    {"automaticBind", &s_RENDERINTERFACEBOUND_ids[4], kPValueInt},
    {"discardLocalAfterBind", &s_RENDERINTERFACEBOUND_ids[5], kPValueInt},
    {"allocationStrategy", &s_RENDERINTERFACEBOUND_ids[6], kPValueInt},
};
PElementType RENDERINTERFACEBOUND("RENDERINTERFACEBOUND", nullptr, &XXX, s_RENDERINTERFACEBOUND_attributes, 7);
static uint32_t s_RENDERTARGET_ids[3];
static PAttributeDesc s_RENDERTARGET_attributes[] = {
    {"texture", &s_RENDERTARGET_ids[0], kPValueString},
    {"face", &s_RENDERTARGET_ids[1], kPValueInt},
    {"mip", &s_RENDERTARGET_ids[2], kPValueInt},
};
PElementType RENDERTARGET("RENDERTARGET", nullptr, nullptr, s_RENDERTARGET_attributes, 3);
static uint32_t s_DATABLOCK_ids[3];
static PAttributeDesc s_DATABLOCK_attributes[] = {
    {"streamCount", &s_DATABLOCK_ids[0], kPValueInt},
    {"size", &s_DATABLOCK_ids[1], kPValueInt},
    {"elementCount", &s_DATABLOCK_ids[2], kPValueInt},
};
// Of the three numbers here, size is the only one that speaks of the block's extent, since
// DATABLOCKDATA declares no attributes. The chain adds the seven rows of RENDERINTERFACEBOUND and
// "id", eleven in total.
PElementType DATABLOCK("DATABLOCK", &PDataBlock::create, &RENDERINTERFACEBOUND, s_DATABLOCK_attributes, 3);
static uint32_t s_DATABLOCKSTREAM_ids[4];
// dataType and renderType are stored as text rather than as numbers, so the strings are part of
// the file format and renaming one affects files already saved. stride and offset are plain
// integers.
static PAttributeDesc s_DATABLOCKSTREAM_attributes[] = {
    {"dataType", &s_DATABLOCKSTREAM_ids[0], kPValueString},
    {"renderType", &s_DATABLOCKSTREAM_ids[1], kPValueString},
    {"stride", &s_DATABLOCKSTREAM_ids[2], kPValueInt},
    {"offset", &s_DATABLOCKSTREAM_ids[3], kPValueInt},
};
PElementType DATABLOCKSTREAM("DATABLOCKSTREAM", nullptr, nullptr, s_DATABLOCKSTREAM_attributes, 4);
PElementType DATABLOCKDATA("DATABLOCKDATA", nullptr, nullptr, nullptr, 0);
static uint32_t s_RENDERSTREAM_ids[2];
// The stream is addressed in two parts, a string for the block and an integer for the stream
// within it, so the two values have to be kept in agreement.
static PAttributeDesc s_RENDERSTREAM_attributes[] = {
    {"dataBlock", &s_RENDERSTREAM_ids[0], kPValueString},
    {"subStream", &s_RENDERSTREAM_ids[1], kPValueInt},
};
PElementType RENDERSTREAM("RENDERSTREAM", &PRenderStream::create, &XXX, s_RENDERSTREAM_attributes, 2);
static uint32_t s_RENDERDATASOURCE_ids[4];
// "primitive" is declared here and again in RENDERINDEXSOURCE. Neither type is an ancestor of the
// other, so each needs its own row and slot, and a change to one does not carry over.
static PAttributeDesc s_RENDERDATASOURCE_attributes[] = {
    {"streamCount", &s_RENDERDATASOURCE_ids[0], kPValueInt},
    {"packetCount", &s_RENDERDATASOURCE_ids[1], kPValueInt},
    {"packetListCount", &s_RENDERDATASOURCE_ids[2], kPValueInt},
    {"primitive", &s_RENDERDATASOURCE_ids[3], kPValueString},
};
PElementType RENDERDATASOURCE("RENDERDATASOURCE", &PRenderDataSource::create, &XXX, s_RENDERDATASOURCE_attributes, 4);
static uint32_t s_RENDERDATASOURCEPACKETS_ids[1];
static PAttributeDesc s_RENDERDATASOURCEPACKETS_attributes[] = {
    {"maxElementCount", &s_RENDERDATASOURCEPACKETS_ids[0], kPValueInt},
};
PElementType RENDERDATASOURCEPACKETS("RENDERDATASOURCEPACKETS", nullptr, nullptr, s_RENDERDATASOURCEPACKETS_attributes, 1);
static uint32_t s_RENDERDATAPACKETSOURCE_ids[1];
static PAttributeDesc s_RENDERDATAPACKETSOURCE_attributes[] = {
    {"packetSource", &s_RENDERDATAPACKETSOURCE_ids[0], kPValueInt},
};
PElementType RENDERDATAPACKETSOURCE("RENDERDATAPACKETSOURCE", nullptr, nullptr, s_RENDERDATAPACKETSOURCE_attributes, 1);
static uint32_t s_RENDERINDEXSOURCE_ids[6];
static PAttributeDesc s_RENDERINDEXSOURCE_attributes[] = {
    {"primitive", &s_RENDERINDEXSOURCE_ids[0], kPValueString},
    {"minimumIndex", &s_RENDERINDEXSOURCE_ids[1], kPValueInt},
    {"maximumIndex", &s_RENDERINDEXSOURCE_ids[2], kPValueInt},
    {"primitiveRestart", &s_RENDERINDEXSOURCE_ids[3], kPValueInt},
    {"format", &s_RENDERINDEXSOURCE_ids[4], kPValueString},
    {"count", &s_RENDERINDEXSOURCE_ids[5], kPValueInt},
};
PElementType RENDERINDEXSOURCE("RENDERINDEXSOURCE", &PRenderIndexSource::create, &RENDERINTERFACEBOUND, s_RENDERINDEXSOURCE_attributes, 6);
// Adds a creator but no attributes: 6 from RENDERINDEXSOURCE, 7 from RENDERINTERFACEBOUND and "id"
// make 14 on its chain.
PElementType DYNAMICINDEXSOURCE("DYNAMICINDEXSOURCE", &PDynamicIndexSource::create, &RENDERINDEXSOURCE, nullptr, 0);
PElementType INDEXSOURCEDATA("INDEXSOURCEDATA", nullptr, nullptr, nullptr, 0);
static uint32_t s_SHADER_ids[2];
static PAttributeDesc s_SHADER_attributes[] = {
    {"streamCount", &s_SHADER_ids[0], kPValueInt},
    {"parameterCount", &s_SHADER_ids[1], kPValueInt},
};
// Neither SHADER nor D3DSHADER, its only child here, names a creator, so this branch offers no
// function that makes an object.
PElementType SHADER("SHADER", nullptr, &XXX, s_SHADER_attributes, 2);
static uint32_t s_SHADERGROUP_ids[6];
// parameterCount and parameterSavedCount are separate rows, so the two numbers may differ.
// SHADERINSTANCE declares the same pair in slots of its own.
static PAttributeDesc s_SHADERGROUP_attributes[] = {
    {"parameterCount", &s_SHADERGROUP_ids[0], kPValueInt},
    {"parameterSavedCount", &s_SHADERGROUP_ids[1], kPValueInt},
    {"parameterStreamCount", &s_SHADERGROUP_ids[2], kPValueInt},
    {"instancesRequireSorting", &s_SHADERGROUP_ids[3], kPValueInt},
    {"defaultRenderSortPriority", &s_SHADERGROUP_ids[4], kPValueInt},
    {"passCount", &s_SHADERGROUP_ids[5], kPValueInt},
};
PElementType SHADERGROUP("SHADERGROUP", &PShaderGroup::create, &XXX, s_SHADERGROUP_attributes, 6);
static uint32_t s_SHADERSTREAMDEFINITION_ids[2];
// "name" has slot 1 here but slot 0 in SHADERINPUTDEFINITION. A slot number means something only
// within its own table, so it must not be carried from one type to another.
static PAttributeDesc s_SHADERSTREAMDEFINITION_attributes[] = {
    {"renderTypeName", &s_SHADERSTREAMDEFINITION_ids[0], kPValueString},
    {"name", &s_SHADERSTREAMDEFINITION_ids[1], kPValueString},
};
PElementType SHADERSTREAMDEFINITION("SHADERSTREAMDEFINITION", nullptr, nullptr, s_SHADERSTREAMDEFINITION_attributes, 2);
static uint32_t s_SHADERGROUPPASS_ids[50];
// The two stencil groups mirror each other, seven rows per side: slots 29 to 35 for the front and
// 36 to 42 for the back, so a back row sits 7 after its front twin, as with Ref at 30 and 37. A
// row put into one group shifts the slots after it. The "2Sided" names begin with a digit, which
// standard XML does not allow in an attribute name; PXmlFile's own tokenizer has no such rule, but
// a general XML parser would reject them.
static PAttributeDesc s_SHADERGROUPPASS_attributes[] = {
    {"vertexProgram", &s_SHADERGROUPPASS_ids[0], kPValueString},
    {"fragmentProgram", &s_SHADERGROUPPASS_ids[1], kPValueString},
    {"blendEnable", &s_SHADERGROUPPASS_ids[2], kPValueInt},
    {"blendSource", &s_SHADERGROUPPASS_ids[3], kPValueString},
    {"blendDest", &s_SHADERGROUPPASS_ids[4], kPValueString},
    {"blendSourceColor", &s_SHADERGROUPPASS_ids[5], kPValueString},
    {"blendDestColor", &s_SHADERGROUPPASS_ids[6], kPValueString},
    {"blendSourceAlpha", &s_SHADERGROUPPASS_ids[7], kPValueString},
    {"blendDestAlpha", &s_SHADERGROUPPASS_ids[8], kPValueString},
    {"blendEquationColor", &s_SHADERGROUPPASS_ids[9], kPValueString},
    {"blendEquationAlpha", &s_SHADERGROUPPASS_ids[10], kPValueString},
    {"alphaTestEnable", &s_SHADERGROUPPASS_ids[11], kPValueInt},
    {"alphaTestFunc", &s_SHADERGROUPPASS_ids[12], kPValueString},
    {"alphaTestRef", &s_SHADERGROUPPASS_ids[13], kPValueFloat},
    {"alphaToDitherEnable", &s_SHADERGROUPPASS_ids[14], kPValueInt},
    {"alphaToDitherLevel", &s_SHADERGROUPPASS_ids[15], kPValueInt},
    {"depthTestEnable", &s_SHADERGROUPPASS_ids[16], kPValueInt},
    {"depthTestFunc", &s_SHADERGROUPPASS_ids[17], kPValueString},
    {"depthMaskEnable", &s_SHADERGROUPPASS_ids[18], kPValueInt},
    {"cullFaceType", &s_SHADERGROUPPASS_ids[19], kPValueString},
    {"polyFillType", &s_SHADERGROUPPASS_ids[20], kPValueString},
    {"polyOffsetEnable", &s_SHADERGROUPPASS_ids[21], kPValueInt},
    {"polyOffsetFactor", &s_SHADERGROUPPASS_ids[22], kPValueFloat},
    {"polyOffsetUnits", &s_SHADERGROUPPASS_ids[23], kPValueFloat},
    {"colorMaskRed", &s_SHADERGROUPPASS_ids[24], kPValueInt},
    {"colorMaskGreen", &s_SHADERGROUPPASS_ids[25], kPValueInt},
    {"colorMaskBlue", &s_SHADERGROUPPASS_ids[26], kPValueInt},
    {"colorMaskAlpha", &s_SHADERGROUPPASS_ids[27], kPValueInt},
    {"stencilMode", &s_SHADERGROUPPASS_ids[28], kPValueString},
    {"2SidedStencilFrontFunc", &s_SHADERGROUPPASS_ids[29], kPValueString},
    {"2SidedStencilFrontRef", &s_SHADERGROUPPASS_ids[30], kPValueInt},
    {"2SidedStencilFrontMask", &s_SHADERGROUPPASS_ids[31], kPValueInt},
    {"2SidedStencilFrontFailOp", &s_SHADERGROUPPASS_ids[32], kPValueString},
    {"2SidedStencilFrontZFailOp", &s_SHADERGROUPPASS_ids[33], kPValueString},
    {"2SidedStencilFrontZPassOp", &s_SHADERGROUPPASS_ids[34], kPValueString},
    {"2SidedStencilFrontStencilMask", &s_SHADERGROUPPASS_ids[35], kPValueInt},
    {"2SidedStencilBackFunc", &s_SHADERGROUPPASS_ids[36], kPValueString},
    {"2SidedStencilBackRef", &s_SHADERGROUPPASS_ids[37], kPValueInt},
    {"2SidedStencilBackMask", &s_SHADERGROUPPASS_ids[38], kPValueInt},
    {"2SidedStencilBackFailOp", &s_SHADERGROUPPASS_ids[39], kPValueString},
    {"2SidedStencilBackZFailOp", &s_SHADERGROUPPASS_ids[40], kPValueString},
    {"2SidedStencilBackZPassOp", &s_SHADERGROUPPASS_ids[41], kPValueString},
    {"2SidedStencilBackStencilMask", &s_SHADERGROUPPASS_ids[42], kPValueInt},
    {"pointSize", &s_SHADERGROUPPASS_ids[43], kPValueFloat},
    {"pointTexCoordMask", &s_SHADERGROUPPASS_ids[44], kPValueInt},
    {"renderTargetMask", &s_SHADERGROUPPASS_ids[45], kPValueInt},
    {"clearMask", &s_SHADERGROUPPASS_ids[46], kPValueInt},
    {"normalizeEnable", &s_SHADERGROUPPASS_ids[47], kPValueInt},
    {"lineWidth", &s_SHADERGROUPPASS_ids[48], kPValueFloat},
    {"passConfigMask", &s_SHADERGROUPPASS_ids[49], kPValueInt},
};
// The count of 50 matches slots 0 to 49. A row added at the end takes slot 50 and needs both the
// array size and this count raised to 51.
PElementType SHADERGROUPPASS("SHADERGROUPPASS", nullptr, nullptr, s_SHADERGROUPPASS_attributes, 50);
static uint32_t s_SHADERINPUTDEFINITION_ids[3];
static PAttributeDesc s_SHADERINPUTDEFINITION_attributes[] = {
    {"name", &s_SHADERINPUTDEFINITION_ids[0], kPValueString},
    {"type", &s_SHADERINPUTDEFINITION_ids[1], kPValueString},
    {"format", &s_SHADERINPUTDEFINITION_ids[2], kPValueString},
};
PElementType SHADERINPUTDEFINITION("SHADERINPUTDEFINITION", nullptr, nullptr, s_SHADERINPUTDEFINITION_attributes, 3);
static uint32_t s_SHADERINSTANCE_ids[4];
static PAttributeDesc s_SHADERINSTANCE_attributes[] = {
    {"shaderGroup", &s_SHADERINSTANCE_ids[0], kPValueString},
    {"parameterCount", &s_SHADERINSTANCE_ids[1], kPValueInt},
    {"parameterSavedCount", &s_SHADERINSTANCE_ids[2], kPValueInt},
    {"renderSortPriority", &s_SHADERINSTANCE_ids[3], kPValueInt},
};
PElementType SHADERINSTANCE("SHADERINSTANCE", &PShaderInstance::create, &XXX, s_SHADERINSTANCE_attributes, 4);
static uint32_t s_SHADERINPUT_ids[17];
// One table serves inputs of different sorts, so texture, light, object and sampler values share
// it, and the table itself does not say which belong together. The parameter is given by number in
// parameterID, while SHADERINPUTDEFINITION uses a name. borderColor is one integer, so the whole
// colour has to fit in it, unlike the four floats of LIGHTNODE's color.
static PAttributeDesc s_SHADERINPUT_attributes[] = {
    {"parameterID", &s_SHADERINPUT_ids[0], kPValueInt},
    {"type", &s_SHADERINPUT_ids[1], kPValueString},
    {"format", &s_SHADERINPUT_ids[2], kPValueString},
    {"custom", &s_SHADERINPUT_ids[3], kPValueString},
    {"texture", &s_SHADERINPUT_ids[4], kPValueString},
    {"texture2", &s_SHADERINPUT_ids[5], kPValueString},
    {"light", &s_SHADERINPUT_ids[6], kPValueString},
    {"object", &s_SHADERINPUT_ids[7], kPValueString},
    {"wrapS", &s_SHADERINPUT_ids[8], kPValueInt},
    {"wrapT", &s_SHADERINPUT_ids[9], kPValueInt},
    {"wrapR", &s_SHADERINPUT_ids[10], kPValueInt},
    {"minFilter", &s_SHADERINPUT_ids[11], kPValueInt},
    {"magFilter", &s_SHADERINPUT_ids[12], kPValueInt},
    {"maxAnisotropy", &s_SHADERINPUT_ids[13], kPValueFloat},
    {"lodBias", &s_SHADERINPUT_ids[14], kPValueFloat},
    {"borderColor", &s_SHADERINPUT_ids[15], kPValueInt},
    {"srgb", &s_SHADERINPUT_ids[16], kPValueInt},
};
PElementType SHADERINPUT("SHADERINPUT", nullptr, nullptr, s_SHADERINPUT_attributes, 17);
// Declares nothing of its own, so "id" from XXX is the only attribute on its chain.
PElementType SHADERPARAMETEROBJECT("SHADERPARAMETEROBJECT", &PShaderParameterObject::create, &XXX, nullptr, 0);
static uint32_t s_SHADERPROGRAM_ids[1];
static PAttributeDesc s_SHADERPROGRAM_attributes[] = {
    {"codeCount", &s_SHADERPROGRAM_ids[0], kPValueInt},
};
PElementType SHADERPROGRAM("SHADERPROGRAM", &PShaderProgram::create, &XXX, s_SHADERPROGRAM_attributes, 1);
static uint32_t s_SHADERPROGRAMCODE_ids[7];
// codeSize is declared here because SHADERPROGRAMCODEBLOCK has no attributes. codeType is a
// string, but profileType and profile are integers.
static PAttributeDesc s_SHADERPROGRAMCODE_attributes[] = {
    {"codeSize", &s_SHADERPROGRAMCODE_ids[0], kPValueInt},
    {"codeType", &s_SHADERPROGRAMCODE_ids[1], kPValueString},
    {"profileType", &s_SHADERPROGRAMCODE_ids[2], kPValueInt},
    {"profile", &s_SHADERPROGRAMCODE_ids[3], kPValueInt},
    {"codeEntry", &s_SHADERPROGRAMCODE_ids[4], kPValueString},
    {"parameterCount", &s_SHADERPROGRAMCODE_ids[5], kPValueInt},
    {"streamCount", &s_SHADERPROGRAMCODE_ids[6], kPValueInt},
};
PElementType SHADERPROGRAMCODE("SHADERPROGRAMCODE", nullptr, nullptr, s_SHADERPROGRAMCODE_attributes, 7);
PElementType SHADERPROGRAMCODEBLOCK("SHADERPROGRAMCODEBLOCK", nullptr, nullptr, nullptr, 0);
static uint32_t s_CGSTREAM_ids[3];
// The three rows are strings, so types are given as text here, as in DATABLOCKSTREAM.
static PAttributeDesc s_CGSTREAM_attributes[] = {
    {"cgStreamName", &s_CGSTREAM_ids[0], kPValueString},
    {"cgStreamDataType", &s_CGSTREAM_ids[1], kPValueString},
    {"cgStreamRenderType", &s_CGSTREAM_ids[2], kPValueString},
};
PElementType CGSTREAM("CGSTREAM", nullptr, nullptr, s_CGSTREAM_attributes, 3);
static uint32_t s_D3DSHADER_ids[1];
static PAttributeDesc s_D3DSHADER_attributes[] = {
    {"passCount", &s_D3DSHADER_ids[0], kPValueInt},
};
// The chain passes through SHADER, which adds streamCount and parameterCount, to XXX with "id",
// making four attributes with passCount.
PElementType D3DSHADER("D3DSHADER", nullptr, &SHADER, s_D3DSHADER_attributes, 1);
// D3DPASS and D3DSTATE have neither parent nor attributes: these entries supply only the element
// names, and D3DSHADER's passCount is the only pass number declared in this branch.
PElementType D3DPASS("D3DPASS", nullptr, nullptr, nullptr, 0);
PElementType D3DSTATE("D3DSTATE", nullptr, nullptr, nullptr, 0);

} // namespace PTypes
