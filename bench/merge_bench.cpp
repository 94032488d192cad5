// Merging a mail for each recipient: a 2 KB body with 20 merge fields,
// 100,000 customers, as one send run of a large address book does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mime/mail_word_insert.h"

namespace {

std::string MakeBody() {
  // Twenty lines cycle through the five merge fields, four times each. Filler lines are then added
  // until the body is at least 2048 bytes.
  static const char* const kFields[] = {"<%名前(姓)%>", "<%名前(名)%>", "<%会社名%>",
                                        "<%部署名%>", "<%都道府県%>"};
  std::string body;
  for (int i = 0; i < 20; ++i) {
    body += kFields[i % 5];
    body += "様、いつもご利用ありがとうございます。今月のお知らせです。\r\n";
  }
  while (body.size() < 2048) body += "本文の続きです。詳しくはホームページをご覧ください。\r\n";
  return body;
}

std::vector<OneCustomer> MakeCustomers(int n) {
  std::vector<OneCustomer> customers(n);
  for (int i = 0; i < n; ++i) {
    // Each customer is initialised, then given the five elements set here. The surname carries the
    // index, so merged results differ from customer to customer.
    InitOneCustomer(customers[i]);
    customers[i].id = i;
    customers[i].SetElement(kElementNameSei, "山田" + std::to_string(i));
    customers[i].SetElement(kElementNameMei, "太郎");
    customers[i].SetElement(kElementCompany, "株式会社ローウェン");
    customers[i].SetElement(kElementPost, "営業部");
    customers[i].SetElement(kElementPrefecture, "東京都");
  }
  return customers;
}

void BM_MergeBodyPerCustomer(benchmark::State& state) {
  const int customers = static_cast<int>(state.range(0));
  const std::vector<OneCustomer> book = MakeCustomers(customers);
  const std::string body = MakeBody();
  // One inserter is reused for every customer and iteration.
  MailWordInsert insert;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const OneCustomer& c : book) {
      std::string merged = insert.GetMailWordInsert(c, body.c_str(), 0);
      // Counts the template's size per merge, not the merged output. The total over all iterations
      // is passed to SetBytesProcessed, which makes the byte rate template bytes merged per
      // second.
      bytes += body.size();
      benchmark::DoNotOptimize(merged);
    }
  }
  state.SetItemsProcessed(state.iterations() * customers);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MergeBodyPerCustomer)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
