// The OpenRPC description of the server object, built from the method table.

#include "rpc/OpenRpc.h"

#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ps::rpc {

namespace {

// Turns the method table into an OpenRPC document: a JSON object with one entry per method and a
// components part that the entries refer to. OpenRpcDocument walks Methods and has MethodObject
// describe each row, with ParamSchema and Result giving the schemas of its parameters and reply.
// Types used in several places are written once in Schemas, and errors once in Errors; the rest
// points to them by $ref, so the names used in a reference and the keys of those two objects must
// agree. Limits and defaults come from the functions and constants of the method table, so these
// follow a change made there.
QJsonObject Ref(const QString& path) {
  return {{QStringLiteral("$ref"), path}};
}
// The name is not checked against Schemas: a misspelt one compiles and leaves a reference in the
// document that leads nowhere.
QJsonObject SchemaRef(const char* name) {
  return Ref(QStringLiteral("#/components/schemas/") + QLatin1String(name));
}
// A limit of 0 leaves maxLength out. Written as 0 it would allow only the empty string, which is
// not what MaxLength means by it.
QJsonObject Text(int maxLength) {
  QJsonObject s{{QStringLiteral("type"), QStringLiteral("string")}};
  if (maxLength > 0) s[QStringLiteral("maxLength")] = maxLength;
  return s;
}
QJsonObject ArrayOf(const QJsonObject& items) {
  return {{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}};
}
// A property missing from required is optional, and since additionalProperties is not set, members
// beyond those listed are allowed too.
QJsonObject Object(const QStringList& required, const QJsonObject& properties) {
  return {{QStringLiteral("type"), QStringLiteral("object")},
          {QStringLiteral("required"), QJsonArray::fromStringList(required)},
          {QStringLiteral("properties"), properties}};
}

// Describes a parameter by its type alone, so two parameters of one type, such as first and last,
// get the same schema. A type without a case would end in the empty schema, which accepts any
// value.
QJsonObject ParamSchema(TParamType type) {
  switch (type) {
    case TParamType::Company:
    case TParamType::Supplier:
    case TParamType::Operator:
    case TParamType::Password:
    case TParamType::Report:
      return Text(MaxLength(type));
    case TParamType::ReportParams:
      // The parameter names differ from report to report, so they cannot be listed as properties;
      // additionalProperties limits the value under whatever name is sent.
      return {{QStringLiteral("type"), QStringLiteral("object")},
              {QStringLiteral("additionalProperties"),
               QJsonObject{{QStringLiteral("type"), QJsonArray{"string", "integer", "null"}}}},
              {QStringLiteral("description"),
               QStringLiteral("The value of each parameter the report's definition declares, by "
                              "name: a text, a list of keys as one text, a date as an OLE day "
                              "count; a parameter left out is null. P_NMOPERADOR is always the "
                              "session's operator.")}};
    case TParamType::Date:
      return {{QStringLiteral("type"), QStringLiteral("integer")},
              {QStringLiteral("description"),
               QStringLiteral("OLE Automation day count: day 0 is 1899-12-30.")}};
    case TParamType::ChangeSet:
      return SchemaRef("ChangeSet");
    case TParamType::Key:
      return {{QStringLiteral("type"), QStringLiteral("integer")},
              {QStringLiteral("minimum"), 0},
              {QStringLiteral("default"), ParamDefault(type)},
              {QStringLiteral("description"),
               QStringLiteral("The next of the page before; 0 for the first page.")}};
    // The default equals the maximum, 1000, so a caller that leaves the limit out gets the largest
    // page allowed.
    case TParamType::PageSize:
      return {{QStringLiteral("type"), QStringLiteral("integer")},
              {QStringLiteral("minimum"), 1},
              {QStringLiteral("maximum"), kMaxPageRows},
              {QStringLiteral("default"), ParamDefault(type)}};
    case TParamType::Version:
      return {{QStringLiteral("type"), QStringLiteral("integer")},
              {QStringLiteral("minimum"), 0},
              {QStringLiteral("description"),
               QStringLiteral("The version of the last answer; 0 for the current version.")}};
  }
  return {};
}

// Gives the name and schema pair OpenRPC asks for as a method's result. The schemas are
// references, except for Nothing, whose schema is written in place and with maxProperties 0
// matches only {}.
QJsonObject Result(TResultType type) {
  switch (type) {
    case TResultType::Packet:
      return {{QStringLiteral("name"), QStringLiteral("packet")},
              {QStringLiteral("schema"), SchemaRef("PacketResult")}};
    case TResultType::Nothing:
      return {
          {QStringLiteral("name"), QStringLiteral("nothing")},
          {QStringLiteral("schema"), QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                                 {QStringLiteral("maxProperties"), 0}}}};
    case TResultType::Session:
      return {{QStringLiteral("name"), QStringLiteral("session")},
              {QStringLiteral("schema"), SchemaRef("Session")}};
    case TResultType::Copy:
      return {{QStringLiteral("name"), QStringLiteral("copy")},
              {QStringLiteral("schema"), SchemaRef("CopyResult")}};
    case TResultType::Page:
      return {{QStringLiteral("name"), QStringLiteral("page")},
              {QStringLiteral("schema"), SchemaRef("PageResult")}};
    case TResultType::Definition:
      return {{QStringLiteral("name"), QStringLiteral("definition")},
              {QStringLiteral("schema"), SchemaRef("ReportDefinition")}};
    case TResultType::Changes:
      return {{QStringLiteral("name"), QStringLiteral("changes")},
              {QStringLiteral("schema"), SchemaRef("ChangesResult")}};
  }
  return {};
}

// Describes one row of the table, named as on the wire, for example
// "TSR01300.rdmPrevSaida.GetFornForn".
QJsonObject MethodObject(const TMethodDesc& m) {
  // The array keeps the order of the table, which is what gives a caller sending values by
  // position their meaning.
  QJsonArray params;
  for (const TParamDesc& p : m.params)
    params.append(QJsonObject{{QStringLiteral("name"), QLatin1String(p.name)},
                              {QStringLiteral("required"), !p.optional},
                              {QStringLiteral("schema"), ParamSchema(p.type)}});
  QJsonArray errors;
  // Each code listed by MethodErrors must also pass SentByServer, or Errors leaves it out and this
  // reference has no target.
  for (RpcCode code : MethodErrors(m))
    errors.append(Ref(QStringLiteral("#/components/errors/") + CodeName(code)));
  // Members outside the OpenRPC standard need the x- prefix, which the standard reserves for
  // extensions. They let a reader of the document see which calls may be repeated and which need a
  // token.
  QJsonObject out{{QStringLiteral("name"),
                   QLatin1String(kServerObject) + QLatin1Char('.') + QLatin1String(m.name)},
                  {QStringLiteral("summary"), QLatin1String(m.summary)},
                  // Positions as the client sends them, or the names above.
                  {QStringLiteral("paramStructure"), QStringLiteral("either")},
                  {QStringLiteral("params"), params},
                  {QStringLiteral("result"), Result(m.result)},
                  {QStringLiteral("errors"), errors},
                  {QStringLiteral("x-resendSafe"), m.resendSafe},
                  {QStringLiteral("x-needsSession"), m.needsSession}};
  // Present only on methods that wait, so its absence means the call is answered without a long
  // poll. A client's own time limit for such a call has to be longer than this value.
  if (m.waits) out[QStringLiteral("x-waitsSeconds")] = kMaxWaitSeconds;
  return out;
}

// Builds the shared schemas from the inside out: field, row and change first, then the packet and
// change set that use them, then the replies. Pieces used in one place are nested directly; the
// others go through SchemaRef and need a key in the object returned at the end.
QJsonObject Schemas() {
  const QJsonObject field = Object(
      {QStringLiteral("name"), QStringLiteral("type")},
      {{QStringLiteral("name"), Text(0)},
       {QStringLiteral("type"),
        QJsonObject{
            {QStringLiteral("enum"), QJsonArray{"string", "datetime", "float", "integer"}}}},
       {QStringLiteral("size"), QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")},
                                            {QStringLiteral("minimum"), 1}}}});
  // The items have no schema because one row mixes types: its values follow the packet's fields by
  // position, so a text may stand next to a number or a null.
  const QJsonObject row = QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}};
  QJsonObject packet = Object({QStringLiteral("fields"), QStringLiteral("rows")},
                              {{QStringLiteral("fields"), ArrayOf(SchemaRef("Field"))},
                               {QStringLiteral("rows"), ArrayOf(row)}});
  packet[QStringLiteral("description")] =
      QStringLiteral("Field descriptors and one array of values per row (docs/data-packets.md).");
  // Only op is required. The schema does not tie values and original to the kind of change, so it
  // accepts a change without either.
  const QJsonObject change =
      Object({QStringLiteral("op")},
             {{QStringLiteral("op"),
               QJsonObject{{QStringLiteral("enum"), QJsonArray{"insert", "modify", "delete"}}}},
              {QStringLiteral("values"), row},
              {QStringLiteral("original"), row}});
  // The member may be left out of a change set, but when it is sent it must have 1 to 255
  // characters.
  QJsonObject file = Text(kMaxFileName);
  file[QStringLiteral("minLength")] = 1;
  file[QStringLiteral("description")] = QStringLiteral(
      "Detail sets: the spreadsheet file the changes were imported from, kept with their "
      "history.");
  QJsonObject changeSet = Object({QStringLiteral("fields"), QStringLiteral("changes")},
                                 {{QStringLiteral("fields"), ArrayOf(SchemaRef("Field"))},
                                  {QStringLiteral("changes"), ArrayOf(change)},
                                  {QStringLiteral("file"), file}});
  changeSet[QStringLiteral("description")] = QStringLiteral(
      "A dataset's change log (docs/data-packets.md), applied every change or none.");
  const QJsonObject count{{QStringLiteral("type"), QStringLiteral("integer")},
                          {QStringLiteral("minimum"), 0}};
  // QJsonObject has value semantics, so the description is added to a copy and the plain count
  // schema used for copied stays without it.
  QJsonObject existing = count;
  existing[QStringLiteral("description")] = QStringLiteral(
      "Entries not copied: those the target month had already and those in sameDay.");
  // Taken from the parameter schema so that dates in replies are described as the same OLE day
  // count as dates in calls.
  const QJsonObject day = ParamSchema(TParamType::Date);
  // For example, when two entries of a supplier fall on one target day, the one left out is listed
  // with its own date in date, the shared day in target and the source date of the copied one in
  // kept.
  QJsonObject sameDay = ArrayOf(Object(
      {QStringLiteral("supplier"), QStringLiteral("name"), QStringLiteral("date"),
       QStringLiteral("amount"), QStringLiteral("target"), QStringLiteral("kept")},
      {{QStringLiteral("supplier"), Text(MaxLength(TParamType::Supplier))},
       {QStringLiteral("name"), Text(0)},
       {QStringLiteral("date"), day},
       {QStringLiteral("amount"), QJsonObject{{QStringLiteral("type"), QStringLiteral("number")}}},
       {QStringLiteral("target"), day},
       {QStringLiteral("kept"), day}}));
  sameDay[QStringLiteral("description")] = QStringLiteral(
      "Entries not copied because an earlier entry of the same supplier falls on the same day "
      "of the target month (target); kept is the date of the one copied there.");
  const QJsonObject copyResult =
      Object({QStringLiteral("copied"), QStringLiteral("existing"), QStringLiteral("sameDay")},
             {{QStringLiteral("copied"), count},
              {QStringLiteral("existing"), existing},
              {QStringLiteral("sameDay"), sameDay}});
  // The version starts at 1 here but at 0 as a parameter, where 0 stands for asking what the
  // current version is.
  QJsonObject changesResult = Object(
      {QStringLiteral("version"), QStringLiteral("changes")},
      {{QStringLiteral("version"), QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")},
                                               {QStringLiteral("minimum"), 1}}},
       {QStringLiteral("changes"), SchemaRef("Packet")}});
  changesResult[QStringLiteral("description")] = QStringLiteral(
      "The company's version now, and one row per entry of the period changed since the "
      "version asked: CDFORNECED, DTPREVSAIDA, VRPREVSAIDA (null: removed), NMOPERADOR, DTHORA "
      "(UTC), NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN.");
  // The one date in the replies described here that is a text and not a day count, so it gets the
  // date-time format.
  QJsonObject expires = Text(0);
  expires[QStringLiteral("format")] = QStringLiteral("date-time");
  // These keys are the names SchemaRef is called with; renaming one means changing its references
  // as well. Their order here does not matter, since QJsonObject sorts its keys.
  return {
      {QStringLiteral("Field"), field},
      {QStringLiteral("Packet"), packet},
      {QStringLiteral("PacketResult"),
       Object({QStringLiteral("data")}, {{QStringLiteral("data"), SchemaRef("Packet")}})},
      {QStringLiteral("PageResult"),
       Object({QStringLiteral("data"), QStringLiteral("next")},
              {{QStringLiteral("data"), SchemaRef("Packet")},
               {QStringLiteral("next"),
                QJsonObject{{QStringLiteral("type"), QJsonArray{"integer", "null"}},
                            {QStringLiteral("minimum"), 1}}}})},
      {QStringLiteral("ChangeSet"), changeSet},
      {QStringLiteral("Session"),
       Object({QStringLiteral("token"), QStringLiteral("operator"), QStringLiteral("companies"),
               QStringLiteral("expiresAt")},
              {{QStringLiteral("token"), Text(0)},
               {QStringLiteral("operator"), Text(MaxLength(TParamType::Operator))},
               {QStringLiteral("companies"), ArrayOf(Text(MaxLength(TParamType::Company)))},
               {QStringLiteral("expiresAt"), expires}})},
      {QStringLiteral("ReportDefinition"),
       [] {
         // The description can only be added once Object has returned, so a lambda called on the
         // spot holds the object for that extra step.
         QJsonObject d = Object(
             {QStringLiteral("definition"), QStringLiteral("fields"), QStringLiteral("timeLimit")},
             {{QStringLiteral("definition"),
               QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                           {QStringLiteral("description"),
                            QStringLiteral("The definition as docs/reports.md describes it.")}}},
              {QStringLiteral("fields"), ArrayOf(Text(0))},
              {QStringLiteral("timeLimit"),
               QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")},
                           {QStringLiteral("minimum"), 1}}}});
         d[QStringLiteral("description")] = QStringLiteral(
             "A report definition as the server runs it, the fields its query "
             "returns (upper case) and the time limit of its reading in seconds.");
         return d;
       }()},
      {QStringLiteral("CopyResult"), copyResult},
      {QStringLiteral("ChangesResult"), changesResult},
  };
}

// Keys each error by CodeName, the same text MethodObject puts at the end of its references. Codes
// the server does not send are skipped, so the document lists only what a caller can receive from
// it.
QJsonObject Errors() {
  QJsonObject out;
  for (RpcCode code : AllCodes())
    if (SentByServer(code))
      out[CodeName(code)] = QJsonObject{{QStringLiteral("code"), int(code)},
                                        {QStringLiteral("message"), CodeMeaning(code)}};
  return out;
}

}  // namespace

// Builds the whole document anew on each call and keeps nothing between calls.
QJsonObject OpenRpcDocument() {
  QJsonArray methods;
  for (const TMethodDesc& m : Methods()) methods.append(MethodObject(m));
  // The batch limit and the server address in the texts below are literals, not taken from shared
  // constants, so a change to either has to be repeated here by hand.
  return {
      {QStringLiteral("openrpc"), QStringLiteral("1.3.2")},
      {QStringLiteral("info"),
       QJsonObject{{QStringLiteral("title"), QLatin1String(kServerObject)},
                   {QStringLiteral("version"), QStringLiteral("1.0.0")},
                   {QStringLiteral("description"),
                    QStringLiteral("The payment-forecast application server. JSON-RPC 2.0 over "
                                   "HTTP/1.1, POST /rpc, batches of up to 50 calls. Every "
                                   "method but Login needs \"Authorization: Bearer <token>\" "
                                   "with the token Login returns. See docs/rpc.md.")}}},
      {QStringLiteral("servers"),
       QJsonArray{
           QJsonObject{{QStringLiteral("name"), QStringLiteral("prevsaida-server")},
                       {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:8213/rpc")}}}},
      {QStringLiteral("methods"), methods},
      {QStringLiteral("components"),
       QJsonObject{{QStringLiteral("schemas"), Schemas()}, {QStringLiteral("errors"), Errors()}}},
  };
}

// Object keys come out sorted and arrays in table order, so an unchanged table gives the same
// bytes each time and a regenerated file differs only where the description did.
QByteArray OpenRpcText() {
  return QJsonDocument(OpenRpcDocument()).toJson(QJsonDocument::Indented);
}

}  // namespace ps::rpc
