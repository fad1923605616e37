#include "SigV4.hpp"

#include <gtest/gtest.h>

namespace kiv::service::sigv4 {
namespace {

// The examples of the object stores' published algorithm: bucket "examplebucket" in us-east-1, signed on
// 2013-05-24 at 00:00:00 UTC with the documentation's example keys.
const Credentials kExample{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1",
                           "s3"};
constexpr std::int64_t kSigningTime = 1369353600;
constexpr const char* kHost = "examplebucket.s3.amazonaws.com";

TEST(SigV4Test, PresignedQueryMatchesThePublishedExample) {
  EXPECT_EQ(presignedQuery({"GET", "/test.txt", {}, {}}, kHost, kExample, kSigningTime, 86400),
            "X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SigV4Test, AuthorizationHeaderMatchesThePublishedExample) {
  const Request request{
      "GET",
      "/test.txt",
      {},
      {{"host", kHost},
       {"range", "bytes=0-9"},
       {"x-amz-content-sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
       {"x-amz-date", timestamp(kSigningTime)}}};
  EXPECT_EQ(authorization(request, kExample, kSigningTime),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SigV4Test, UriEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(uriEncode("a-Z_0.9~", false), "a-Z_0.9~");
  EXPECT_EQ(uriEncode("r/f.jpg", true), "r/f.jpg");
  EXPECT_EQ(uriEncode("r/f.jpg", false), "r%2Ff.jpg");
  EXPECT_EQ(uriEncode("a b+c=Ü", false), "a%20b%2Bc%3D%C3%9C");
}

}  // namespace
}  // namespace kiv::service::sigv4
