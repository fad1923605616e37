// The device key: made once, kept private, never replaced, and the same for every thread that asks first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "KivSDK/Provenance/DeviceSigner.hpp"
#include "KivSDK/Provenance/KivProvenance.hpp"
#include "KivSDK/Provenance/ProvenanceError.hpp"
#include "KivSDK/Provenance/detail/OpenSSL.hpp"
#include "support/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 0777;
}

TEST(DeviceKey, IsMadeOnFirstUseAsAPrivatePKCS8FileAndReadAfterwards) {
  testing_support::ScopedApplicationData data;
  const fs::path path = kiv::DeviceKey::installationKeyPath();
  EXPECT_EQ(path, data.path() / "Provenance" / "device-key.pem");
  const auto made = kiv::DeviceKey::at(path);
  ASSERT_TRUE(made) << made.error().localizedDescription();
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
  EXPECT_EQ(readFile(path).rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ((*made)->publicKey().size(), 32u);
  EXPECT_EQ((*made)->keyId(), kiv::detail::keyIdOf((*made)->publicKey()));

  const auto again = kiv::DeviceKey::at(path);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->keyId(), (*made)->keyId());
  const zu::Data message{1, 2, 3};
  const auto signature = (*again)->sign(message);
  ASSERT_TRUE(signature);
  const auto publicKey = kiv::detail::ed25519PublicKey((*made)->publicKey());
  EXPECT_TRUE(kiv::detail::verifyEd25519(publicKey.get(), "\x01\x02\x03", *signature));
  EXPECT_EQ(fs::directory_iterator(path.parent_path())->path(), path) << "no temporary file stays";
}

TEST(DeviceKey, AFileThatHoldsNoEd25519KeyIsAnErrorAndStaysAsItIs) {
  testing_support::TemporaryDirectory folder;
  const fs::path path = folder.path() / "key.pem";
  for (const std::string& content : {std::string("not a key"), std::string()}) {
    testing_support::writeFile(path, content);
    const auto key = kiv::DeviceKey::at(path);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().code(), kiv::ProvenanceError::deviceKeyUnavailable);
    EXPECT_EQ(key.error().localizedDescription(),
              "The device key " + path.string() +
                  " cannot be used: the file holds no Ed25519 private key (it is left as it is)");
    EXPECT_EQ(readFile(path), content);
  }
}

TEST(DeviceKey, ThreadsMakingTheKeyAtOnceAllGetTheOneThatWasStored) {
  testing_support::TemporaryDirectory folder;
  const fs::path path = folder.path() / "Provenance" / "device-key.pem";
  std::vector<std::string> ids(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto key = kiv::DeviceKey::at(path);
      if (key) ids[i] = (*key)->keyId();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_EQ(ids[0], (*kiv::DeviceKey::at(path))->keyId());
  EXPECT_FALSE(ids[0].empty());
}

// A host's signer that counts its signatures, over a key of its own.
class HostSigner : public kiv::DeviceSigner {
 public:
  explicit HostSigner(std::shared_ptr<kiv::DeviceKey> key) : key_(std::move(key)) {}
  zu::Data publicKey() const override { return key_->publicKey(); }
  zu::Result<zu::Data> sign(std::span<const std::uint8_t> message) const override {
    ++signatures;
    return key_->sign(message);
  }
  mutable int signatures = 0;

 private:
  std::shared_ptr<kiv::DeviceKey> key_;
};

TEST(KivProvenanceSigner, IsTheHostsWhenSetElseTheInstallationKeyOfTheCurrentDataFolder) {
  testing_support::ScopedApplicationData data;
  const auto installation = kiv::KivProvenance::deviceSigner();
  ASSERT_TRUE(installation);
  EXPECT_EQ((*installation)->keyId(), (*kiv::DeviceKey::at(kiv::DeviceKey::installationKeyPath()))->keyId());

  testing_support::TemporaryDirectory hostFolder;
  auto host =
      std::make_shared<HostSigner>(*kiv::DeviceKey::at((hostFolder.path() / "hardware.pem").string()));
  kiv::KivProvenance::setDeviceSigner(host);
  EXPECT_EQ((*kiv::KivProvenance::deviceSigner())->keyId(), host->keyId());
  kiv::KivProvenance::setDeviceSigner(nullptr);
  EXPECT_EQ((*kiv::KivProvenance::deviceSigner())->keyId(), (*installation)->keyId());

  testing_support::ScopedApplicationData otherInstallation;
  EXPECT_NE((*kiv::KivProvenance::deviceSigner())->keyId(), (*installation)->keyId());
}

}  // namespace
