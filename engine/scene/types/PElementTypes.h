#pragma once
// The library's element types: one static record each, registered in this
// order at static initialisation with every attribute in declaration order
// (their global ids follow that order). The records are data; each class
// that comes later sets its factory here and its instance size at start-up.
// Element names are the scene files' vocabulary, spelt exactly.
#include "engine/scene/types/PElementType.h"

namespace PTypes {

// Class-only types: the root of every typed class, and the classes that
// need a kind test but never appear in a file.
extern PElementType TYPED_BASE;
extern PElementType STREAM;
extern PElementType FILE_STREAM;
extern PElementType FILE_FORMAT;
extern PElementType BINARY_FILE;
extern PElementType XML_FILE;
extern PElementType RENDER_INTERFACE;
extern PElementType D3D_RENDER_INTERFACE;
// The end marker "/": what the readers report when an element closes.
extern PElementType END_MARKER;

extern PElementType XXX;
extern PElementType PSSGDATABASE;
extern PElementType USERDATA;
extern PElementType BINARYOBJECT;
extern PElementType BINARYDATA;
extern PElementType USERATTRIBUTELIST;
extern PElementType USERATTRIBUTE;
extern PElementType LIBRARY;
extern PElementType TYPEINFO;
extern PElementType PSSGFILE;
extern PElementType XML_DECLARATION;
extern PElementType NODE;
extern PElementType TRANSFORM;
extern PElementType BOUNDINGBOX;
extern PElementType ROOTNODE;
extern PElementType JOINTNODE;
extern PElementType BUNDLENODE;
extern PElementType SKELETON;
extern PElementType INVERSEBINDMATRIX;
extern PElementType SKINNODE;
extern PElementType SKINJOINT;
extern PElementType CAMERANODE;
extern PElementType LIGHTNODE;
extern PElementType LIGHTINFLUENCENODE;
extern PElementType LIGHTINFLUENCE;
extern PElementType LAYER;
extern PElementType VISIBLERENDERNODE;
extern PElementType RENDERNODE;
extern PElementType SKYBOXNODE;
extern PElementType SEGMENTSET;
extern PElementType RENDERINSTANCE;
extern PElementType RENDERSTREAMINSTANCE;
extern PElementType RENDERSTREAMMULTIINSTANCE;
extern PElementType GPUSKINNEDRENDERSTREAMINSTANCE;
// The instance size start-up gives it: the character rendering's class (a
// render-stream instance with a palette, a joint remap and their counts)
// fits it with 64-bit pointers.
constexpr int32_t kSkinnedRenderInstanceBytes = 384;
extern PElementType RENDERINSTANCESOURCE;
extern PElementType RENDERINSTANCESTREAM;
extern PElementType RISTREAM;
extern PElementType RENDERINTERFACEBOUND;
extern PElementType RENDERTARGET;
extern PElementType DATABLOCK;
extern PElementType DATABLOCKSTREAM;
extern PElementType DATABLOCKDATA;
extern PElementType RENDERSTREAM;
extern PElementType RENDERDATASOURCE;
extern PElementType RENDERDATASOURCEPACKETS;
extern PElementType RENDERDATAPACKETSOURCE;
extern PElementType RENDERINDEXSOURCE;
extern PElementType DYNAMICINDEXSOURCE;
extern PElementType INDEXSOURCEDATA;
extern PElementType SHADER;
extern PElementType SHADERGROUP;
extern PElementType SHADERSTREAMDEFINITION;
extern PElementType SHADERGROUPPASS;
extern PElementType SHADERINPUTDEFINITION;
extern PElementType SHADERINSTANCE;
extern PElementType SHADERINPUT;
extern PElementType SHADERPARAMETEROBJECT;
extern PElementType SHADERPROGRAM;
extern PElementType SHADERPROGRAMCODE;
extern PElementType SHADERPROGRAMCODEBLOCK;
extern PElementType CGSTREAM;
extern PElementType D3DSHADER;
extern PElementType D3DPASS;
extern PElementType D3DSTATE;

} // namespace PTypes
