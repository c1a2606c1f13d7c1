#pragma once
// The checkout the tests read shipped content and reference images from. Included into every
// test file by the build; its value is compiled into one generated file of the test support
// library, so that no other object depends on where the checkout lies (the compiler cache then
// serves clones in other folders).
namespace vexa_test {

const char* sourceFolder();

}  // namespace vexa_test

#define VEXA_SOURCE_DIR (::vexa_test::sourceFolder())
