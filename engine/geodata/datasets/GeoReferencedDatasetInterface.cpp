/*
 * Gives datasets that do not override pipelineContext() the process-wide shared context.
 */
#include "engine/geodata/datasets/GeoReferencedDatasetInterface.h"

#include "engine/geodata/pipeline/PipelineContext.h"

PipelineContext& GeoReferencedDatasetInterface::pipelineContext() const {
  return PipelineContext::shared();
}
