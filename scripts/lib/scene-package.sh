# Sourced by fetch-models.sh and setup.sh: the registry package whose image classifier becomes
# the scene classifier, and the folder of that model inside the package.
scene_package="nsfwjs@4.4.0"
scene_model_dir="package/dist/models/mobilenet_v2"
