#pragma once

#include "exchange/integration_log.h"
#include "industrial/protheus_types.h"

// The integration log as the industrial services write it: its statements
// and rules belong to the exchange room, the one writer of the log.
namespace molvanta::industrial {

using exchange::deleteStagingGrupoSQL;
using exchange::deleteStagingProdutoSQL;
using exchange::insertLogSQL;
using exchange::logSequenceName;
using exchange::logSequenceSQL;
using exchange::qIntegracaoLogSQL;
using exchange::qIntegracaoRecursoSQL;
using exchange::resolvePendingLogSQL;
using exchange::updateResourceSQL;

using exchange::Classificacao;
using exchange::classificarStatus;
using exchange::exchangeOutcome;
using exchange::extendedIdentifier;
using exchange::reclassificacaoPrefix;
using exchange::situacaoConcluida;
using exchange::stagingDeleteSQL;

// Verb label written into the log ("INCLUSÃO", ...) and the verb letter
// matched against a staging row's OPERACAO ("I", ...).
using exchange::verbLabel;
using exchange::verbLetter;

}  // namespace molvanta::industrial
